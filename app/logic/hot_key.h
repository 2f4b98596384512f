#pragma once

// System-wide keyboard shortcuts. The registry is the program's one table of them: it
// hands out identifiers (from 1, never reused), keeps each one's handler, and is the hot-key
// facility's one handler, which looks the pressed identifier up. A HotKey is one shortcut:
// while it lives, pressing its combination in any application runs its handler. The
// delegate owns the registry; the facility outlives it, and it outlives every HotKey made
// over it. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/hot_keys.h"

namespace nimbra {

class HotKeyRegistry final {
public:
    // Becomes the facility's handler of pressed shortcuts until it goes.
    explicit HotKeyRegistry(platform::HotKeys& hotKeys);
    ~HotKeyRegistry();
    HotKeyRegistry(const HotKeyRegistry&) = delete;
    HotKeyRegistry& operator=(const HotKeyRegistry&) = delete;

    platform::HotKeys& hotKeys() { return hotKeys_; }

    // The next identifier, with its handler.
    std::uint32_t add(std::function<void()> handler);
    // Sets the handler of an identifier, or removes the entry when given none.
    void setHandler(std::function<void()> handler, std::uint32_t id);
    // Runs the handler of the pressed identifier, when there is one.
    void dispatch(const platform::HotKeyID& pressed);

private:
    platform::HotKeys& hotKeys_;
    std::uint32_t nextID_ = 1;
    std::map<std::uint32_t, std::function<void()>> handlers_;
};

class HotKey final {
public:
    // Registers the combination at once (key code and classic modifier bits, as a Shortcut
    // holds them). A combination that cannot be had simply never fires.
    HotKey(HotKeyRegistry& registry, std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> handler);
    // Unregisters the combination and forgets its handler.
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    std::uint32_t id() const { return id_; }
    bool isRegistered() const { return ref_.has_value(); }

private:
    HotKeyRegistry& registry_;
    std::optional<platform::HotKeyRef> ref_;
    const std::uint32_t id_;
};

}  // namespace nimbra
