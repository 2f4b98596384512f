#include "ui/form_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/style.h"

namespace nimbra {

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const
{
    return {34, 20};
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor on = style::accent(*this);
    const QColor off = style::withAlpha(style::primary(*this), 0.18);
    QColor fill = isChecked() ? on : off;
    if (!isEnabled())
        fill = style::withAlpha(fill, 0.5);
    style::fillRoundedRect(painter, track, track.height() / 2, fill);
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(style::withAlpha(Qt::black, 0.12), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

FormSection::FormSection(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void FormSection::addRow(QWidget* row)
{
    if (layout_->count() > 0) {
        auto* rule = new QWidget(this);
        rule->setFixedHeight(1);
        rule->setAutoFillBackground(true);
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, style::withAlpha(style::primary(*this), 0.08));
        rule->setPalette(palette);
        auto* inset = new QWidget(this);
        auto* insetLayout = new QHBoxLayout(inset);
        insetLayout->setContentsMargins(10, 0, 10, 0);
        insetLayout->addWidget(rule);
        layout_->addWidget(inset);
    }
    row->setParent(this);
    layout_->addWidget(row);
}

QWidget* FormSection::addLabeledRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);
    auto* text = new QLabel(label, row);
    text->setFont(style::font(style::TextStyle::body));
    layout->addWidget(text);
    layout->addStretch(1);
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    addRow(row);
    return row;
}

void FormSection::paintEvent(QPaintEvent*)
{
    style::paintRoundedBacking(*this, 6, style::withAlpha(palette().color(QPalette::Base), 0.7),
                               style::withAlpha(style::primary(*this), 0.08));
}

QLabel* makeCaption(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(style::font(style::TextStyle::caption));
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    style::setTextColor(*label, color);
    return label;
}

}  // namespace nimbra
