#include "ui/suggestion_panel.h"

#include <utility>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "logic/screen_geometry.h"
#include "platform/scheduler.h"
#include "platform/screens.h"
#include "strings.h"
#include "ui/style.h"
#include "ui/window_placement.h"

namespace nimbra {

namespace {

constexpr int previewLength = 28;
constexpr double fieldGap = 4;      // between the field and the strip
constexpr double pointerOffset = 12;  // right of and below the pointer

// The "Tab" badge's box: the text padded 4 points left and right and 1 point top and bottom.
QSize badgeSize(const QFont& font)
{
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(qt(strings::suggestionTabBadge)) + 8, metrics.height() + 2};
}

QFont badgeFont()
{
    return style::font(style::TextStyle::caption2, QFont::DemiBold);
}

}  // namespace

NonKeyPanel::NonKeyPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(qt(strings::applicationName));  // what window lists show for it
}

SuggestionCapsule::SuggestionCapsule(const ravix::ClipItem& clip, bool isFirst, QWidget* parent)
    : QAbstractButton(parent), isFirst_(isFirst)
{
    setText(qt(clip.preview(previewLength)));
    setToolTip(plainToolTip(qt(clip.toolTip())));
    setFont(style::font(style::TextStyle::callout));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SuggestionCapsule::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (isFirst_) {
        const QSize badge = badgeSize(badgeFont());
        width += 4 + badge.width();
        height = std::max(height, badge.height());
    }
    return {width + 16, height + 6};
}

void SuggestionCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    double opacity = isFirst_ ? 0.3 : 0.12;
    if (isDown())
        opacity += 0.15;
    style::fillRoundedRect(painter, bounds, bounds.height() / 2, style::withAlpha(style::accent(*this), opacity));

    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.setFont(font());
    painter.setPen(style::primary(*this));
    painter.drawText(QRectF(8, 0, textWidth, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, text());

    if (!isFirst_)
        return;
    const QFont font = badgeFont();
    const QSize badge = badgeSize(font);
    const QRectF box(8 + textWidth + 4, (bounds.height() - badge.height()) / 2, badge.width(), badge.height());
    style::strokeRoundedRect(painter, box, 3, style::withAlpha(style::secondary(*this), 0.6));
    painter.setFont(font);
    painter.setPen(style::primary(*this));
    painter.drawText(box, Qt::AlignCenter, qt(strings::suggestionTabBadge));
}

SuggestionView::SuggestionView(const SuggestionViewModel& model, std::function<void(const ravix::ClipItem&)> onPick,
                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(model), onPick_(std::move(onPick)), onClose_(std::move(onClose)),
      rows_(new QHBoxLayout(this)), kindSymbol_(new QLabel(this)), closeButton_(new QToolButton(this))
{
    setFont(style::font(style::TextStyle::callout));
    rows_->setContentsMargins(8, 5, 8, 5);
    rows_->setSpacing(6);
    rows_->setSizeConstraint(QLayout::SetFixedSize);  // the strip takes its ideal size
    rows_->addWidget(kindSymbol_, 0, Qt::AlignVCenter);

    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    closeButton_->setIcon(style::symbolIcon("xmark", style::secondary(*this)));
    closeButton_->setIconSize(QSize(9, 9));
    QObject::connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    rows_->addWidget(closeButton_, 0, Qt::AlignVCenter);
    reload();
}

void SuggestionView::reload()
{
    kindSymbol_->setPixmap(style::symbol(ravix::ClipKinds::symbolName(model_.kind), 14, style::secondary(*this),
                                         devicePixelRatioF()));
    for (auto* capsule : capsules()) {
        rows_->removeWidget(capsule);
        delete capsule;
    }
    int position = 1;  // after the kind symbol
    for (std::size_t index = 0; index < model_.items.size(); ++index) {
        const ravix::ClipItem& clip = model_.items[index];
        auto* capsule = new SuggestionCapsule(clip, index == 0, this);
        QObject::connect(capsule, &QAbstractButton::clicked, this, [this, clip] {
            if (onPick_)
                onPick_(clip);
        });
        rows_->insertWidget(position++, capsule, 0, Qt::AlignVCenter);
        // Shown now, not when the loop next runs, so that the strip is measured with it.
        capsule->show();
    }
    rows_->activate();
}

std::vector<SuggestionCapsule*> SuggestionView::capsules() const
{
    std::vector<SuggestionCapsule*> result;
    for (int index = 0; index < rows_->count(); ++index) {
        if (auto* capsule = qobject_cast<SuggestionCapsule*>(rows_->itemAt(index)->widget()))
            result.push_back(capsule);
    }
    return result;
}

void SuggestionView::setOpaque(bool opaque)
{
    if (opaque_ == opaque)
        return;
    opaque_ = opaque;
    update();
}

void SuggestionView::paintEvent(QPaintEvent*)
{
    const QColor window = palette().color(QPalette::Window);
    const QColor stroke = style::withAlpha(style::primary(*this), 0.1);
    if (!opaque_) {
        // No blur behind a window here: a nearly opaque window colour stands in for the material.
        style::paintRoundedBacking(*this, 10, style::withAlpha(window, 0.94), stroke);
        return;
    }
    // Every pixel opaque: the window colour, and the outline as it shows over it.
    QPainter painter(this);
    painter.fillRect(rect(), window);
    painter.setPen(QPen(stroke, 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

SuggestionPanelController::SuggestionPanelController(platform::Scheduler& scheduler, const platform::Screens& screens,
                                                     std::function<void(const ravix::ClipItem&)> onPick,
                                                     std::function<void()> onClose)
    : scheduler_(scheduler), screens_(screens), panel_(std::make_unique<NonKeyPanel>())
{
    auto* layout = new QHBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    hosting_ = new SuggestionView(model_, std::move(onPick), std::move(onClose), panel_.get());
    layout->addWidget(hosting_);
    panel_->resize(300, 32);
}

SuggestionPanelController::~SuggestionPanelController()
{
    if (autoHide_)
        autoHide_->cancel();
}

void SuggestionPanelController::show(std::vector<ravix::ClipItem> items, ravix::ClipKind kind,
                                     std::optional<platform::Rect> frameAX)
{
    model_.items = std::move(items);
    model_.kind = kind;
    // Asked at every showing: a compositing manager may have come or gone meanwhile.
    hosting_->setOpaque(!screens_.showsThroughWindows());
    hosting_->reload();
    panel_->adjustSize();
    const platform::Size size{double(panel_->width()), double(panel_->height())};

    platform::Point wished;
    platform::Point anchor;
    if (frameAX && frameAX->width() > 0 && frameAX->height() > 0) {
        const platform::Rect field = cocoaRect(screens_, *frameAX);
        anchor = {field.midX(), field.midY()};
        wished = {field.minX(), field.minY() - size.height - fieldGap};
        const auto screen = screenContaining(screens_, anchor);
        if (screen && screen->visibleFrame.minY() > wished.y)
            wished.y = field.maxY() + fieldGap;
    } else {
        anchor = screens_.mouseLocation();
        wished = {anchor.x + pointerOffset, anchor.y - size.height - pointerOffset};
    }
    setFrameOrigin(*panel_, screens_, clampedOrigin(screens_, wished, size, anchor));
    panel_->show();
    panel_->raise();

    if (autoHide_)
        autoHide_->cancel();
    autoHide_ = scheduler_.scheduleAfter(autoHideDelay, [weak = guard_.watch(this)] {
        if (auto self = weak.lock())
            self->hide();
    });
}

void SuggestionPanelController::hide()
{
    if (autoHide_) {
        autoHide_->cancel();
        autoHide_.reset();
    }
    panel_->hide();
}

std::optional<ravix::ClipItem> SuggestionPanelController::topVisibleSuggestion() const
{
    if (!panel_->isVisible() || model_.items.empty())
        return std::nullopt;
    return model_.items.front();
}

}  // namespace nimbra
