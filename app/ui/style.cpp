#include "ui/style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QWidget>

// The icons live in a static library; their resources must be registered by name, outside any
// namespace, before the first symbol is drawn.
static void registerIcons()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace nimbra {

QString withoutMnemonics(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString plainToolTip(const QString& text)
{
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace nimbra

namespace nimbra::style {

void loadResources()
{
    registerIcons();
}

QFont font(TextStyle style, QFont::Weight weight, Design design)
{
    QFont font;
    switch (design) {
    case Design::monospaced:
        font.setFamilies({QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("DejaVu Sans Mono"),
                          QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        break;
    case Design::rounded:
    case Design::standard:
        font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans"),
                          QStringLiteral("DejaVu Sans")});
        break;
    }
    switch (style) {
    case TextStyle::body: font.setPixelSize(13); break;
    case TextStyle::callout: font.setPixelSize(12); break;
    case TextStyle::caption: font.setPixelSize(10); break;
    case TextStyle::caption2: font.setPixelSize(10); break;
    }
    font.setWeight(weight);
    return font;
}

QColor primary(const QWidget& widget)
{
    return widget.palette().color(QPalette::WindowText);
}

QColor secondary(const QWidget& widget)
{
    return withAlpha(primary(widget), 0.5);
}

QColor accent(const QWidget& widget)
{
    return widget.palette().color(QPalette::Highlight);
}

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QPixmap symbol(std::string_view name, int side, const QColor& color, double devicePixelRatio)
{
    registerIcons();
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(qt(name)));
    if (!renderer.isValid())
        return {};
    const int pixels = qRound(side * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Keep the drawn shape, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& color)
{
    QIcon icon;
    for (const double ratio : {1.0, 2.0})
        icon.addPixmap(symbol(name, 16, color, ratio));
    return icon;
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
}

void strokeRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& stroke)
{
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void paintRoundedBacking(QWidget& widget, double radius, const QColor& fill, const QColor& stroke)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = widget.rect();
    fillRoundedRect(painter, bounds, radius, fill);
    strokeRoundedRect(painter, bounds, radius, stroke);
}

void setTextColor(QWidget& label, const QColor& color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

}  // namespace nimbra::style
