#pragma once

// The displays and the mouse pointer, in screen coordinates (geometry.h).

#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace platform {

struct Screen {
    Rect frame;
    // The frame less the system's own bars (menu bar, panels, dock).
    Rect visibleFrame;
    friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
public:
    virtual ~Screens() = default;

    // The primary screen (the one whose bottom-left corner is the origin) comes first.
    virtual std::vector<Screen> screens() const = 0;
    // The screen the user works on (the one with the keyboard focus); absent without screens.
    virtual std::optional<Screen> mainScreen() const = 0;
    virtual Point mouseLocation() const = 0;
    // Whether what lies behind a window shows through its transparent parts (a compositing
    // manager runs); without one those parts come out black, and a window had better be opaque.
    virtual bool showsThroughWindows() const = 0;
};

}  // namespace platform
