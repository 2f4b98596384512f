#pragma once

// The keyboard below the applications on X11. Synthetic keystrokes go through XTest with
// the modifier keys their flags name pressed around them, and are remembered so the tap
// knows them as the program's own when they come by. Main thread only.

#include <memory>

#include "platform/key_events.h"

namespace platform::linux_desktop {

class X11Connection;

class X11KeyEvents final : public KeyEvents {
public:
    explicit X11KeyEvents(std::shared_ptr<X11Connection> connection);
    ~X11KeyEvents() override;
    X11KeyEvents(const X11KeyEvents&) = delete;
    X11KeyEvents& operator=(const X11KeyEvents&) = delete;

    std::optional<KeyEventTap> createKeyDownTap(KeyTapCallback callback) override;
    void postKeyEvent(const KeyEvent& event) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
