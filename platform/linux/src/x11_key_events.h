#pragma once

// The keyboard below the applications on X11. A tap is a set of synchronous passive grabs
// on the root window, one per combination and lock-key state: the X server holds the
// keyboard while the callback decides, then replays the press to the application or drops
// it (the connection answers every grabbed press, see X11Connection). Ordinary typing never
// waits on the program, since only the tap's combinations are grabbed. Automatic repeats
// are told apart by the connection from the server's raw key events. Synthetic keystrokes
// go through XTest with exactly the modifier keys their flags name: the ones they name are
// pressed around them, and modifier keys the user holds that they do not name are let go
// for them and, where XTest holds them, pressed again after. They are remembered so the
// tap knows them as the program's own when they come by. The tap neither replaces keys nor
// hears key-ups. Main thread only.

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

    bool hasCapability(Capability capability) const override;
    std::optional<KeyEventTap> createKeyDownTap(std::vector<KeyCombination> combinations,
                                                KeyTapCallback callback) override;
    void postKeyEvent(const KeyEvent& event) override;
    HeldKeys heldKeys() const override;

    struct Impl;  // shared with the taps' handles, which outlive nothing but may outlive this

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
