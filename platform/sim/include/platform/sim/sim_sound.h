#pragma once

// The simulated alert sound: counts the beeps.

#include "platform/sound.h"

namespace platform::sim {

class SimSound final : public Sound {
public:
    void beep() override { ++beepCount_; }
    int beepCount() const { return beepCount_; }

private:
    int beepCount_ = 0;
};

}  // namespace platform::sim
