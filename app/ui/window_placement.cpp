#include "ui/window_placement.h"

#include <QWidget>

#include "logic/screen_geometry.h"

namespace nimbra {

void setFrameOrigin(QWidget& window, const platform::Screens& screens, platform::Point origin)
{
    // The flip between the two spaces is its own inverse.
    const platform::Rect frame{origin, {double(window.width()), double(window.height())}};
    const auto topLeft = cocoaRect(screens, frame).origin;
    window.move(qRound(topLeft.x), qRound(topLeft.y));
}

platform::Rect screenFrame(const QWidget& window, const platform::Screens& screens)
{
    const QRect geometry = window.geometry();
    return cocoaRect(screens, {{double(geometry.x()), double(geometry.y())},
                               {double(geometry.width()), double(geometry.height())}});
}

}  // namespace nimbra
