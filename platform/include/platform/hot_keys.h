#pragma once

// Global shortcuts: a key combination that runs the program's handler whichever
// application is in front. The pressed key then reaches no application.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/key_codes.h"

namespace platform {

struct HotKeyID {
    std::uint32_t signature = 0;  // a four-character code naming the owner
    std::uint32_t id = 0;
    friend bool operator==(const HotKeyID&, const HotKeyID&) = default;
};

// What a registration returns; give it back to unregister.
struct HotKeyRef {
    std::uint64_t value = 0;
    friend bool operator==(const HotKeyRef&, const HotKeyRef&) = default;
};

class HotKeys {
public:
    virtual ~HotKeys() = default;

    // The process-wide handler: runs on the main loop with the identifier of each registered
    // combination the user presses.
    std::function<void(const HotKeyID&)> onHotKeyPressed;

    // Registers a key code with classic modifier bits (ModifierBits). Absent when the
    // combination cannot be had (another program holds it, or this one already does).
    virtual std::optional<HotKeyRef> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id) = 0;
    virtual void unregisterHotKey(HotKeyRef ref) = 0;
};

}  // namespace platform
