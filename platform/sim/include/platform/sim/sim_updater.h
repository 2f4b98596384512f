#pragma once

// The simulated update controller: records that it was started and asked to check.

#include "platform/updater.h"

namespace platform::sim {

class SimUpdater final : public Updater {
public:
    void startUpdater() override { ++startCount_; }
    void checkForUpdates() override { ++checkCount_; }

    int startCount() const { return startCount_; }
    int checkCount() const { return checkCount_; }

private:
    int startCount_ = 0;
    int checkCount_ = 0;
};

}  // namespace platform::sim
