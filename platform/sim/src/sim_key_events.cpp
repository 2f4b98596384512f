#include "sim_key_events.h"

#include <algorithm>

namespace platform::sim {

namespace {

class TapControl final : public KeyEventTap::Control {
public:
    TapControl(LifetimeWatch<DesktopState> desktop, std::shared_ptr<TapState> tap)
        : desktop_(std::move(desktop)), tap_(std::move(tap)) {}

    ~TapControl() override
    {
        if (auto desktop = desktop_.lock())
            std::erase(desktop->taps, tap_);
    }

    void enable() override { tap_->enabled = true; }
    bool isEnabled() const override { return tap_->enabled; }
    void setCombinations(std::vector<KeyCombination> combinations) override { tap_->combinations = std::move(combinations); }
    std::vector<KeyCombination> combinations() const override { return tap_->combinations; }

private:
    LifetimeWatch<DesktopState> desktop_;
    std::shared_ptr<TapState> tap_;
};

}  // namespace

bool SimKeyEvents::hasCapability(Capability capability) const
{
    // What key grabs on X11 allow, and no more: pass or swallow a key-down.
    switch (capability) {
    case Capability::tapReplacesEvents:
    case Capability::tapSeesKeyUps:
        return false;
    }
    return false;
}

std::optional<KeyEventTap> SimKeyEvents::createKeyDownTap(std::vector<KeyCombination> combinations,
                                                          KeyTapCallback callback)
{
    if (!desktop_.trusted)
        return std::nullopt;
    auto tap = std::make_shared<TapState>();
    tap->combinations = std::move(combinations);
    tap->callback = std::move(callback);
    desktop_.taps.insert(desktop_.taps.begin(), tap);
    return KeyEventTap(std::make_unique<TapControl>(desktop_.watch(), std::move(tap)));
}

void SimKeyEvents::postKeyEvent(const KeyEvent& event)
{
    // Without the user's permission the system drops synthetic input.
    if (!desktop_.trusted)
        return;
    desktop_.scheduler.post([weak = desktop_.watch(), event] {
        if (auto desktop = weak.lock())
            desktop->routeKey(event);
    });
}

HeldKeys SimKeyEvents::heldKeys() const
{
    HeldKeys held;
    for (const auto& [keyCode, modifiers] : desktop_.heldByUser) {
        held.keys.push_back(keyCode);
        held.modifiers |= modifiers;
    }
    return held;
}

}  // namespace platform::sim
