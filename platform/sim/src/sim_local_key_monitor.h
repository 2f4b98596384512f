#pragma once

// Monitors of the keys that reach the program's own windows in the simulated desktop.

#include "desktop_state.h"
#include "platform/local_key_monitor.h"

namespace platform::sim {

class SimLocalKeyMonitor final : public LocalKeyMonitor {
public:
    explicit SimLocalKeyMonitor(DesktopState& desktop) : desktop_(desktop) {}

    std::optional<Subscription> addKeyDownMonitor(std::function<KeyDisposition(const KeyEvent&)> handler) override;

private:
    DesktopState& desktop_;
};

}  // namespace platform::sim
