#pragma once

// Translation between the program's keyboard vocabulary (virtual key codes, event flags,
// classic modifier bits) and X11's (key codes through the current keyboard map, modifier
// masks). The program's Command is Control here, the Linux paste and shortcut modifier; its
// Control is Super, Option is Alt, Shift is Shift.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/key_codes.h"

namespace platform::linux_desktop {

class X11Connection;

namespace X11KeyMap {

// The key symbol the program's key code names (the unshifted one); nothing for keys the
// backend does not translate by symbol.
std::optional<std::uint32_t> keysymFor(KeyCode keyCode);
std::optional<KeyCode> keyCodeFor(std::uint32_t keysym);

// Through the keyboard map of the connection. Every key but the modifier keys (Shift, Control,
// Alt, Super, the locks) has a key code: the vocabulary's, or one of its own from
// KeyCodes::otherKeysBase; a modifier key has none, as it makes no key-down of its own.
std::optional<xcb_keycode_t> x11KeyCode(X11Connection& connection, KeyCode keyCode);
std::optional<KeyCode> keyCode(X11Connection& connection, xcb_keycode_t x11KeyCode);

// What the key types with shift applied (when asked) and other modifiers ignored. A keypad
// key types its digit or sign whether Num Lock is on or off.
std::optional<std::string> characters(X11Connection& connection, xcb_keycode_t x11KeyCode, bool shift);

std::uint16_t modifierMask(std::uint32_t modifierBits);  // classic bits -> X mask
std::uint16_t modifierMaskForFlags(std::uint64_t eventFlags);
std::uint64_t eventFlags(std::uint16_t x11State);  // X state -> event flags (caps lock included)

// The key symbols of the modifier keys that make up a set of event flags, one per flag.
std::vector<std::uint32_t> modifierKeysyms(std::uint64_t eventFlags);

}  // namespace X11KeyMap
}  // namespace platform::linux_desktop
