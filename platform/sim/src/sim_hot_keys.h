#pragma once

// Global shortcuts of the simulated desktop.

#include "desktop_state.h"
#include "platform/hot_keys.h"

namespace platform::sim {

class SimHotKeys final : public HotKeys {
public:
    explicit SimHotKeys(DesktopState& desktop) : desktop_(desktop) {}

    std::optional<HotKeyRef> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) override;
    void unregisterHotKey(HotKeyRef ref) override;

private:
    DesktopState& desktop_;
};

}  // namespace platform::sim
