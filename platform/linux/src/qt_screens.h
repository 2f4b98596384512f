#pragma once

// Screens and the pointer through Qt, turned into the program's screen coordinates (origin
// at the primary screen's bottom-left corner, y up). The visible frame is the work area the
// window manager leaves free of panels. Main thread only.

#include <functional>

#include "platform/screens.h"

namespace platform::linux_desktop {

class QtScreens final : public Screens {
public:
    // focusedPoint: a point of the window with the keyboard focus, in Qt's top-left
    // coordinates, when there is one; the main screen is the one holding it.
    using FocusedPoint = std::function<std::optional<Point>()>;
    explicit QtScreens(FocusedPoint focusedPoint);

    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    Point mouseLocation() const override;
    bool showsThroughWindows() const override;

private:
    FocusedPoint focusedPoint_;
};

}  // namespace platform::linux_desktop
