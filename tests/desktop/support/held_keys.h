#pragma once

// Keys pressed (and a mouse clicked) as a person presses them, through the X server: the modifiers go down first,
// the key is held for a while (150 ms, the main loop running meanwhile) and everything is let
// go in reverse order. Keys are named by the X key code of the display's keyboard, found by
// symbol or given directly for keys a layout tells apart only by place. Main thread only.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "support/run_loop.h"

namespace testsupport {

class HeldKeys final {
public:
    HeldKeys();
    ~HeldKeys();
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // The key that types the symbol in some column of the current keyboard map.
    std::optional<xcb_keycode_t> keyFor(std::uint32_t keysym);

    // Presses the keys in order, holds them and lets them go in reverse order.
    void press(std::initializer_list<xcb_keycode_t> keys, int holdMilliseconds = 150);
    // By symbol; a symbol the keyboard lacks fails the test.
    void pressSymbols(std::initializer_list<std::uint32_t> keysyms, int holdMilliseconds = 150);

    // Whether Num Lock is on, from the server's modifier state; turning it on or off
    // presses the Num Lock key when needed.
    bool numLock();
    void setNumLock(bool on);

    // A click of the first mouse button at a point of the screen (top-left coordinates).
    void click(int x, int y);

private:
    void pressAll(const std::vector<xcb_keycode_t>& keys, int holdMilliseconds);

    xcb_connection_t* x_;
};

}  // namespace testsupport
