#pragma once

// Global shortcuts as passive key grabs on the root window, one for every Caps Lock and
// Num Lock combination so the shortcut works whichever of them is on. A combination that
// another client already grabs cannot be had. The press is claimed: it reaches no
// application. An automatic repeat of a held shortcut runs nothing. Main thread only.

#include <cstdint>
#include <map>
#include <memory>

#include "platform/hot_keys.h"

namespace platform::linux_desktop {

class X11Connection;

class X11HotKeys final : public HotKeys {
public:
    explicit X11HotKeys(std::shared_ptr<X11Connection> connection);
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    std::optional<HotKeyRef> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) override;
    void unregisterHotKey(HotKeyRef ref) override;

private:
    struct Grab {
        std::uint8_t x11KeyCode;
        std::uint16_t mask;
        HotKeyID id;
    };

    std::shared_ptr<X11Connection> connection_;
    std::map<std::uint64_t, Grab> grabs_;
    std::uint64_t nextRef_ = 1;
    int listener_ = 0;
};

}  // namespace platform::linux_desktop
