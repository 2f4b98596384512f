#include "sim_text.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace platform::sim::SimText {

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

}  // namespace platform::sim::SimText
