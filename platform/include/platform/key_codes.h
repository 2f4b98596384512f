#pragma once

// The keyboard vocabulary the program speaks: virtual key codes of the US (ANSI) layout,
// key-event flag bits, and the classic modifier bits of global shortcuts. Backends translate
// their own key symbols and modifier masks to and from these.

#include <cstdint>

namespace platform {

using KeyCode = std::uint16_t;

namespace KeyCodes {

inline constexpr KeyCode a = 0;
inline constexpr KeyCode s = 1;
inline constexpr KeyCode d = 2;
inline constexpr KeyCode f = 3;
inline constexpr KeyCode h = 4;
inline constexpr KeyCode g = 5;
inline constexpr KeyCode z = 6;
inline constexpr KeyCode x = 7;
inline constexpr KeyCode c = 8;
inline constexpr KeyCode v = 9;
inline constexpr KeyCode isoSection = 10;  // the extra key of ISO keyboards, beside the left Shift
inline constexpr KeyCode b = 11;
inline constexpr KeyCode q = 12;
inline constexpr KeyCode w = 13;
inline constexpr KeyCode e = 14;
inline constexpr KeyCode r = 15;
inline constexpr KeyCode y = 16;
inline constexpr KeyCode t = 17;
inline constexpr KeyCode digit1 = 18;
inline constexpr KeyCode digit2 = 19;
inline constexpr KeyCode digit3 = 20;
inline constexpr KeyCode digit4 = 21;
inline constexpr KeyCode digit6 = 22;
inline constexpr KeyCode digit5 = 23;
inline constexpr KeyCode equal = 24;
inline constexpr KeyCode digit9 = 25;
inline constexpr KeyCode digit7 = 26;
inline constexpr KeyCode minus = 27;
inline constexpr KeyCode digit8 = 28;
inline constexpr KeyCode digit0 = 29;
inline constexpr KeyCode rightBracket = 30;
inline constexpr KeyCode o = 31;
inline constexpr KeyCode u = 32;
inline constexpr KeyCode leftBracket = 33;
inline constexpr KeyCode i = 34;
inline constexpr KeyCode p = 35;
inline constexpr KeyCode returnKey = 36;
inline constexpr KeyCode l = 37;
inline constexpr KeyCode j = 38;
inline constexpr KeyCode quote = 39;
inline constexpr KeyCode k = 40;
inline constexpr KeyCode semicolon = 41;
inline constexpr KeyCode backslash = 42;
inline constexpr KeyCode comma = 43;
inline constexpr KeyCode slash = 44;
inline constexpr KeyCode n = 45;
inline constexpr KeyCode m = 46;
inline constexpr KeyCode period = 47;
inline constexpr KeyCode tab = 48;
inline constexpr KeyCode space = 49;
inline constexpr KeyCode grave = 50;
inline constexpr KeyCode deleteKey = 51;  // backspace
inline constexpr KeyCode escape = 53;
inline constexpr KeyCode keypadDecimal = 65;
inline constexpr KeyCode keypadMultiply = 67;
inline constexpr KeyCode keypadPlus = 69;
inline constexpr KeyCode keypadDivide = 75;
inline constexpr KeyCode keypadEnter = 76;
inline constexpr KeyCode keypadMinus = 78;
inline constexpr KeyCode keypadEquals = 81;
inline constexpr KeyCode keypad0 = 82;
inline constexpr KeyCode keypad1 = 83;
inline constexpr KeyCode keypad2 = 84;
inline constexpr KeyCode keypad3 = 85;
inline constexpr KeyCode keypad4 = 86;
inline constexpr KeyCode keypad5 = 87;
inline constexpr KeyCode keypad6 = 88;
inline constexpr KeyCode keypad7 = 89;
inline constexpr KeyCode keypad8 = 91;
inline constexpr KeyCode keypad9 = 92;
inline constexpr KeyCode jisYen = 93;
inline constexpr KeyCode jisUnderscore = 94;  // the ろ key
inline constexpr KeyCode jisKeypadComma = 95;
inline constexpr KeyCode f5 = 96;
inline constexpr KeyCode f6 = 97;
inline constexpr KeyCode f7 = 98;
inline constexpr KeyCode f3 = 99;
inline constexpr KeyCode f8 = 100;
inline constexpr KeyCode f9 = 101;
inline constexpr KeyCode jisEisu = 102;  // 英数 (Caps Lock's place on a PC's Japanese keyboard)
inline constexpr KeyCode f11 = 103;
inline constexpr KeyCode jisKana = 104;  // かな; ひらがな/カタカナ on a PC's Japanese keyboard
inline constexpr KeyCode f10 = 109;
inline constexpr KeyCode f12 = 111;
inline constexpr KeyCode help = 114;  // Insert on a PC keyboard
inline constexpr KeyCode home = 115;
inline constexpr KeyCode pageUp = 116;
inline constexpr KeyCode forwardDelete = 117;
inline constexpr KeyCode f4 = 118;
inline constexpr KeyCode end = 119;
inline constexpr KeyCode f2 = 120;
inline constexpr KeyCode pageDown = 121;
inline constexpr KeyCode f1 = 122;
inline constexpr KeyCode leftArrow = 123;
inline constexpr KeyCode rightArrow = 124;
inline constexpr KeyCode downArrow = 125;
inline constexpr KeyCode upArrow = 126;

// Keys of PC keyboards that the layout above lacks.
inline constexpr KeyCode printScreen = 0x80;
inline constexpr KeyCode scrollLock = 0x81;
inline constexpr KeyCode pause = 0x82;
inline constexpr KeyCode contextMenu = 0x83;
inline constexpr KeyCode henkan = 0x84;          // 変換
inline constexpr KeyCode muhenkan = 0x85;        // 無変換
inline constexpr KeyCode zenkakuHankaku = 0x86;  // 半角/全角

// Any other key of the keyboard gets a code of its own from here up, which the backend keeps
// for that key while the keyboard stays the same; its name is the character it types.
inline constexpr KeyCode otherKeysBase = 0x1000;

}  // namespace KeyCodes

// Flag bits of a key event (64-bit event flags).
namespace EventFlags {

inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t function = 0x800000;

// The four that make a combination; caps lock, the function key and the rest do not.
inline constexpr std::uint64_t modifierMask = shift | control | option | command;

}  // namespace EventFlags

// The classic modifier bits of a global shortcut (32-bit).
namespace ModifierBits {

inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;

// The classic bits for the four modifier flags of a key event; other flags are dropped.
constexpr std::uint32_t fromEventFlags(std::uint64_t flags)
{
    std::uint32_t bits = 0;
    if (flags & EventFlags::command)
        bits |= command;
    if (flags & EventFlags::shift)
        bits |= shift;
    if (flags & EventFlags::option)
        bits |= option;
    if (flags & EventFlags::control)
        bits |= control;
    return bits;
}

}  // namespace ModifierBits

}  // namespace platform
