#pragma once

// Taps and posted events of the simulated desktop.

#include "desktop_state.h"
#include "platform/key_events.h"

namespace platform::sim {

class SimKeyEvents final : public KeyEvents {
public:
    explicit SimKeyEvents(DesktopState& desktop) : desktop_(desktop) {}

    bool hasCapability(Capability capability) const override;
    std::optional<KeyEventTap> createKeyDownTap(std::vector<KeyCombination> combinations,
                                                KeyTapCallback callback) override;
    void postKeyEvent(const KeyEvent& event) override;
    HeldKeys heldKeys() const override;

private:
    DesktopState& desktop_;
};

}  // namespace platform::sim
