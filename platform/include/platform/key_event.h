#pragma once

// One keyboard event as taps, monitors and the poster see it.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/key_codes.h"

namespace platform {

enum class KeyDirection { down, up };

struct KeyEvent {
    KeyDirection direction = KeyDirection::down;
    KeyCode keyCode = 0;
    std::uint64_t flags = 0;  // EventFlags bits
    bool isAutorepeat = false;
    // The event-source user-data field: synthetic events carry their poster's marker here;
    // the user's own keystrokes carry 0.
    std::int64_t userData = 0;
    // The character(s) the key types with shift applied and every other modifier ignored;
    // absent for keys that type nothing the platform can name.
    std::optional<std::string> charactersIgnoringModifiers;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace platform
