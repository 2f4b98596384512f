#pragma once

// The look the views share: text styles, the accent and dimmed colours, and the symbols drawn
// for this program (app/ui/icons), tinted to the colour a view asks for. Main thread only.

#include <string_view>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace nimbra {

// A UTF-8 text of the program (strings.h, a clip) as Qt's text.
inline QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A text shown as it is on a button or menu item, where "&" would otherwise mark a mnemonic.
QString withoutMnemonics(const QString& text);

// A tool tip that shows the text as it is, even when it looks like markup.
QString plainToolTip(const QString& text);

}  // namespace nimbra

namespace nimbra::style {

// The text styles the views use, in pixels: body 13, callout 12, caption 10, caption2 10.
enum class TextStyle { body, callout, caption, caption2 };
enum class Design { standard, monospaced, rounded };

// A font of the style, drawing Japanese with the CJK face.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal, Design design = Design::standard);

// The colours of the widget's palette the views draw with.
QColor primary(const QWidget& widget);
QColor secondary(const QWidget& widget);
QColor accent(const QWidget& widget);
// The colour at a given opacity.
QColor withAlpha(QColor color, double opacity);

// A symbol image ("envelope", "xmark" …) side × side points large in the colour, sharp on the
// widget's screen. An unknown name gives an empty pixmap.
QPixmap symbol(std::string_view name, int side, const QColor& color, double devicePixelRatio);
// Makes the compiled-in icons readable by their resource paths (":/icons/…"); drawing a
// symbol does it too.
void loadResources();
QIcon symbolIcon(std::string_view name, const QColor& color);

// A rounded rectangle drawn over the rectangle's edges without blurring a 1-point stroke.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill);
void strokeRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& stroke);
// The widget's whole rectangle, rounded, filled and outlined: the panels' and groups' backing.
void paintRoundedBacking(QWidget& widget, double radius, const QColor& fill, const QColor& stroke);

// Draws the label's text in the colour.
void setTextColor(QWidget& label, const QColor& color);

}  // namespace nimbra::style
