#include "sim_text.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

namespace platform::sim::SimText {

std::string repairUtf8(std::string_view bytes)
{
    // Ill-formed sequences become U+FFFD on the way in.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string droppingLastCharacter(std::string_view text)
{
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous <= 0)
        return {};
    return string.left(previous).toStdString();
}

std::u32string codePoints(std::string_view text)
{
    const auto ucs4 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

std::string fromCodePoint(char32_t codePoint)
{
    const auto value = static_cast<char32_t>(codePoint);
    return QString::fromUcs4(&value, 1).toStdString();
}

}  // namespace platform::sim::SimText
