#pragma once

// One system-wide keyboard shortcut: while an instance lives, pressing its combination in any
// application runs its handler. Identifiers are process-wide, start at 1 and are never
// reused; the one handler the hot-key facility calls looks the pressed identifier up in a
// process-wide table. Main thread only. The facility outlives every instance.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/hot_keys.h"

namespace nimbra {

class HotKey final {
public:
    // Registers the combination at once (key code and classic modifier bits, as a Shortcut
    // holds them). A combination that cannot be had simply never fires.
    HotKey(platform::HotKeys& hotKeys, std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> handler);
    // Unregisters the combination and forgets its handler.
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    std::uint32_t id() const { return id_; }
    bool isRegistered() const { return ref_.has_value(); }

    // Sets the handler of an identifier, or removes the entry when given none.
    static void setHandler(std::function<void()> handler, std::uint32_t id);
    // The facility's handler: runs the handler of the pressed identifier, when there is one.
    static void dispatch(const platform::HotKeyID& pressed);

    // Starts the identifiers from 1 again and empties the table; for a test's fresh process.
    static void resetForTesting();

private:
    platform::HotKeys& hotKeys_;
    std::optional<platform::HotKeyRef> ref_;
    const std::uint32_t id_;
};

}  // namespace nimbra
