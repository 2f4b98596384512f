#pragma once

// The simulated displays and mouse pointer. Starts with one 1440 × 900 screen whose top 25
// points are the menu bar, and the pointer at its centre.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/screens.h"

namespace platform::sim {

class SimScreens final : public Screens {
public:
    SimScreens();

    std::vector<Screen> screens() const override { return screens_; }
    std::optional<Screen> mainScreen() const override;
    Point mouseLocation() const override { return mouse_; }
    bool showsThroughWindows() const override { return showsThroughWindows_; }

    // The primary screen first. The main screen becomes the primary one.
    void setScreens(std::vector<Screen> screens);
    // Which screen has the keyboard focus, by index into the list.
    void setMainScreen(std::size_t index) { mainIndex_ = index; }
    void moveMouse(Point location) { mouse_ = location; }
    // A desktop without a compositing manager.
    void setShowsThroughWindows(bool shows) { showsThroughWindows_ = shows; }

private:
    std::vector<Screen> screens_;
    std::size_t mainIndex_ = 0;
    Point mouse_;
    bool showsThroughWindows_ = true;
};

}  // namespace platform::sim
