#pragma once

// The US (ANSI) keyboard of the simulated desktop: which key types which character, with
// and without shift, and the flags the hardware adds on its own (the numeric-pad flag on
// keypad and arrow keys, the function flag on arrows and function keys).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/key_codes.h"

namespace platform::sim::KeyboardLayout {

struct KeyStroke {
    KeyCode keyCode = 0;
    bool shift = false;
};

// The key that types the character; absent for characters the layout has no key for.
std::optional<KeyStroke> keyFor(char32_t character);

// What the key types with shift as given and every other modifier ignored.
std::optional<std::string> characters(KeyCode keyCode, bool shift);

std::uint64_t impliedFlags(KeyCode keyCode);

}  // namespace platform::sim::KeyboardLayout
