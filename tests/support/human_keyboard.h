#pragma once

// Keys as a person presses them, for the desktop tests: held for a tenth of a second or
// more, the next one often going down before the last one is up, modifiers pressed one
// after another. A script of presses and releases with the pauses between them goes to the
// X server through XTest on a connection of its own, all at once; the server plays it at
// its own pace (each step waits its pause there), so the test's main loop, and the program
// in it, keep running while the keys go down and up. Tests then wait for what the keys
// caused with their usual run-loop helpers.
//
// It also looks at the keyboard as another program would: which keys the server holds
// down, and whether a client could grab the keyboard or a key combination now.

#include <cstdint>
#include <string>
#include <vector>

#include <xcb/xcb.h>

typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace testsupport {

// Key symbols the tests press.
namespace Keysym {
inline constexpr std::uint32_t tab = 0xff09;
inline constexpr std::uint32_t backSpace = 0xff08;
inline constexpr std::uint32_t returnKey = 0xff0d;
inline constexpr std::uint32_t shift = 0xffe1;      // Shift_L
inline constexpr std::uint32_t control = 0xffe3;    // Control_L
inline constexpr std::uint32_t alt = 0xffe9;        // Alt_L
inline constexpr std::uint32_t super = 0xffeb;      // Super_L
inline constexpr std::uint32_t capsLock = 0xffe5;
inline constexpr std::uint32_t numLock = 0xff7f;
}  // namespace Keysym

class HumanKeyboard final {
public:
    // On $DISPLAY.
    HumanKeyboard();
    ~HumanKeyboard();
    HumanKeyboard(const HumanKeyboard&) = delete;
    HumanKeyboard& operator=(const HumanKeyboard&) = delete;

    // One step: a key goes down or comes up, a pause (milliseconds) after the step before.
    struct Step {
        bool down;
        std::uint32_t keysym;
        int after = 0;
    };
    static Step down(std::uint32_t keysym, int after = 0) { return {true, keysym, after}; }
    static Step up(std::uint32_t keysym, int after = 0) { return {false, keysym, after}; }

    // Sends the script; it plays from now on. played() tells when the server is through it.
    void play(const std::vector<Step>& steps);
    bool played();

    // A key tapped as people do: down, held, up.
    static std::vector<Step> tap(std::uint32_t keysym, int holdMs, int after = 0);
    // Modifiers pressed one after another (a little apart), the key held, then all let go.
    static std::vector<Step> chord(const std::vector<std::uint32_t>& modifiers, std::uint32_t keysym, int holdMs,
                                   int after = 0);
    // Text of lower-case letters, digits and spaces typed key by key, each held for the given
    // time and the next going down before the last comes up.
    static std::vector<Step> typing(const std::string& text, int holdMs, int pitchMs, int after = 0);

    // Blocks until the server has taken in everything sent: only for scripts without pauses,
    // or when nothing in this process needs to run meanwhile.
    void sync();

    // What the server holds now.
    bool isDown(std::uint32_t keysym);
    // Whether another client could take the whole keyboard now: it is neither frozen nor
    // grabbed by someone. The grab, when it succeeds, is given back at once.
    bool keyboardIsFree();
    // Whether another client could take this combination (key symbol and X modifier mask)
    // as a global shortcut now. Given back at once when it could.
    bool combinationIsFree(std::uint32_t keysym, std::uint16_t modifiers);

    xcb_keycode_t keycode(std::uint32_t keysym);

private:
    xcb_connection_t* x_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
    bool waiting_ = false;
    unsigned int pending_ = 0;
};

}  // namespace testsupport
