#include "logic/screen_geometry.h"

#include <algorithm>

namespace nimbra {

using platform::Point;
using platform::Rect;
using platform::Screen;
using platform::Size;

Rect cocoaRect(const platform::Screens& screens, const Rect& rectAX)
{
    const auto all = screens.screens();
    const double primaryHeight = all.empty() ? 0 : all.front().frame.height();
    return Rect{{rectAX.minX(), primaryHeight - rectAX.maxY()}, {rectAX.width(), rectAX.height()}};
}

namespace {

// A mouse location lies in a rectangle whose bottom edge is open and top edge closed.
bool mouseInRect(Point point, const Rect& rect)
{
    return point.x >= rect.minX() && point.x < rect.maxX() && point.y > rect.minY() && point.y <= rect.maxY();
}

}  // namespace

std::optional<Screen> screenContaining(const platform::Screens& screens, Point point)
{
    const auto all = screens.screens();
    for (const auto& screen : all) {
        if (mouseInRect(point, screen.frame))
            return screen;
    }
    if (auto main = screens.mainScreen())
        return main;
    if (!all.empty())
        return all.front();
    return std::nullopt;
}

Point clampedOrigin(const platform::Screens& screens, Point origin, Size size, Point anchor)
{
    const auto screen = screenContaining(screens, anchor);
    if (!screen)
        return origin;
    const Rect& vf = screen->visibleFrame;
    // std::min over the lower-bounded value: the upper bound wins when the two cross.
    const double x = std::min(vf.maxX() - size.width - panelMargin, std::max(origin.x, vf.minX() + panelMargin));
    const double y = std::min(vf.maxY() - size.height - panelMargin, std::max(origin.y, vf.minY() + panelMargin));
    return {x, y};
}

}  // namespace nimbra
