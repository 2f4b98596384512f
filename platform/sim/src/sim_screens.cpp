#include "platform/sim/sim_screens.h"

#include <utility>

namespace platform::sim {

SimScreens::SimScreens()
    : screens_{Screen{Rect{{0, 0}, {1440, 900}}, Rect{{0, 0}, {1440, 875}}}},
      mouse_{720, 450}
{
}

std::optional<Screen> SimScreens::mainScreen() const
{
    if (screens_.empty())
        return std::nullopt;
    return screens_[mainIndex_ < screens_.size() ? mainIndex_ : 0];
}

void SimScreens::setScreens(std::vector<Screen> screens)
{
    screens_ = std::move(screens);
    mainIndex_ = 0;
}

}  // namespace platform::sim
