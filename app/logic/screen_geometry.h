#pragma once

// Where the floating panels go: a field's frame from accessibility coordinates into screen
// coordinates, the screen that holds a point, and a panel's origin kept 4 points inside that
// screen's visible frame. Free functions over the current screen list; main thread only.

#include <optional>

#include "platform/geometry.h"
#include "platform/screens.h"

namespace nimbra {

// The margin between a panel and the edges of the visible frame.
inline constexpr double panelMargin = 4;

// The same rectangle in screen coordinates. Flips against the primary screen's height only
// (0 without screens), so a field on a screen above the primary one gets a y above it.
platform::Rect cocoaRect(const platform::Screens& screens, const platform::Rect& rectAX);

// The first screen whose frame holds the point (bottom edge excluded, top edge included, as
// for a mouse location), else the main screen, else the first; absent without screens.
std::optional<platform::Screen> screenContaining(const platform::Screens& screens, platform::Point point);

// The wished origin moved inside the visible frame of the anchor's screen, 4 points from each
// edge. The upper bounds are applied last and win, so a panel larger than the visible frame
// keeps its top-right corner inside and sticks out to the left and at the bottom. Without any
// screen the origin comes back unchanged.
platform::Point clampedOrigin(const platform::Screens& screens, platform::Point origin, platform::Size size,
                              platform::Point anchor);

}  // namespace nimbra
