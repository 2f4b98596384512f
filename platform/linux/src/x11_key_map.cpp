#include "x11_key_map.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

#include <xcb/xcb_keysyms.h>

#include "x11_connection.h"

namespace platform::linux_desktop::X11KeyMap {
namespace {

// X modifier masks of the four modifiers as this backend maps them.
constexpr std::uint16_t shiftMask = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t controlMask = XCB_MOD_MASK_CONTROL;  // the program's Command
constexpr std::uint16_t altMask = XCB_MOD_MASK_1;            // Option
constexpr std::uint16_t superMask = XCB_MOD_MASK_4;          // the program's Control

constexpr std::uint32_t keysymShiftL = 0xffe1;
constexpr std::uint32_t keysymControlL = 0xffe3;
constexpr std::uint32_t keysymAltL = 0xffe9;
constexpr std::uint32_t keysymSuperL = 0xffeb;

using Pair = std::pair<KeyCode, std::uint32_t>;

// Letters, digits and punctuation carry their Latin-1 key symbol; the rest their X names. A key
// may stand under several symbols (the keypad's with Num Lock on and off); the first is the one
// the program's key code is looked up by.
constexpr auto table = std::to_array<Pair>({
    {KeyCodes::a, 'a'}, {KeyCodes::b, 'b'}, {KeyCodes::c, 'c'}, {KeyCodes::d, 'd'}, {KeyCodes::e, 'e'},
    {KeyCodes::f, 'f'}, {KeyCodes::g, 'g'}, {KeyCodes::h, 'h'}, {KeyCodes::i, 'i'}, {KeyCodes::j, 'j'},
    {KeyCodes::k, 'k'}, {KeyCodes::l, 'l'}, {KeyCodes::m, 'm'}, {KeyCodes::n, 'n'}, {KeyCodes::o, 'o'},
    {KeyCodes::p, 'p'}, {KeyCodes::q, 'q'}, {KeyCodes::r, 'r'}, {KeyCodes::s, 's'}, {KeyCodes::t, 't'},
    {KeyCodes::u, 'u'}, {KeyCodes::v, 'v'}, {KeyCodes::w, 'w'}, {KeyCodes::x, 'x'}, {KeyCodes::y, 'y'},
    {KeyCodes::z, 'z'},
    {KeyCodes::digit0, '0'}, {KeyCodes::digit1, '1'}, {KeyCodes::digit2, '2'}, {KeyCodes::digit3, '3'},
    {KeyCodes::digit4, '4'}, {KeyCodes::digit5, '5'}, {KeyCodes::digit6, '6'}, {KeyCodes::digit7, '7'},
    {KeyCodes::digit8, '8'}, {KeyCodes::digit9, '9'},
    {KeyCodes::equal, '='}, {KeyCodes::minus, '-'}, {KeyCodes::rightBracket, ']'}, {KeyCodes::leftBracket, '['},
    {KeyCodes::quote, '\''}, {KeyCodes::semicolon, ';'}, {KeyCodes::backslash, '\\'}, {KeyCodes::comma, ','},
    {KeyCodes::slash, '/'}, {KeyCodes::period, '.'}, {KeyCodes::grave, '`'}, {KeyCodes::space, ' '},
    {KeyCodes::isoSection, '<'},      // the ISO key types "<" where a layout puts nothing else there
    {KeyCodes::returnKey, 0xff0d},    // Return
    {KeyCodes::keypadEnter, 0xff8d},  // KP_Enter
    {KeyCodes::tab, 0xff09},          // Tab
    {KeyCodes::deleteKey, 0xff08},    // BackSpace
    {KeyCodes::forwardDelete, 0xffff},  // Delete
    {KeyCodes::escape, 0xff1b},
    {KeyCodes::leftArrow, 0xff51}, {KeyCodes::upArrow, 0xff52}, {KeyCodes::rightArrow, 0xff53},
    {KeyCodes::downArrow, 0xff54},
    {KeyCodes::home, 0xff50}, {KeyCodes::end, 0xff57}, {KeyCodes::pageUp, 0xff55}, {KeyCodes::pageDown, 0xff56},
    {KeyCodes::help, 0xff63},  // Insert
    {KeyCodes::f1, 0xffbe}, {KeyCodes::f2, 0xffbf}, {KeyCodes::f3, 0xffc0}, {KeyCodes::f4, 0xffc1},
    {KeyCodes::f5, 0xffc2}, {KeyCodes::f6, 0xffc3}, {KeyCodes::f7, 0xffc4}, {KeyCodes::f8, 0xffc5},
    {KeyCodes::f9, 0xffc6}, {KeyCodes::f10, 0xffc7}, {KeyCodes::f11, 0xffc8}, {KeyCodes::f12, 0xffc9},
    {KeyCodes::printScreen, 0xff61}, {KeyCodes::printScreen, 0xff15},  // Print, Sys_Req
    {KeyCodes::scrollLock, 0xff14}, {KeyCodes::pause, 0xff13}, {KeyCodes::pause, 0xff6b},  // Pause, Break
    {KeyCodes::contextMenu, 0xff67},
    // The keypad: its digit with Num Lock on, its movement key with Num Lock off. Both are the
    // same key to the program, which always takes the digit from it.
    {KeyCodes::keypad0, 0xffb0}, {KeyCodes::keypad0, 0xff9e},  // KP_Insert
    {KeyCodes::keypad1, 0xffb1}, {KeyCodes::keypad1, 0xff9c},  // KP_End
    {KeyCodes::keypad2, 0xffb2}, {KeyCodes::keypad2, 0xff99},  // KP_Down
    {KeyCodes::keypad3, 0xffb3}, {KeyCodes::keypad3, 0xff9b},  // KP_Next
    {KeyCodes::keypad4, 0xffb4}, {KeyCodes::keypad4, 0xff96},  // KP_Left
    {KeyCodes::keypad5, 0xffb5}, {KeyCodes::keypad5, 0xff9d},  // KP_Begin
    {KeyCodes::keypad6, 0xffb6}, {KeyCodes::keypad6, 0xff98},  // KP_Right
    {KeyCodes::keypad7, 0xffb7}, {KeyCodes::keypad7, 0xff95},  // KP_Home
    {KeyCodes::keypad8, 0xffb8}, {KeyCodes::keypad8, 0xff97},  // KP_Up
    {KeyCodes::keypad9, 0xffb9}, {KeyCodes::keypad9, 0xff9a},  // KP_Prior
    {KeyCodes::keypadDecimal, 0xffae}, {KeyCodes::keypadDecimal, 0xff9f},  // KP_Decimal, KP_Delete
    {KeyCodes::jisKeypadComma, 0xffac},  // KP_Separator
    {KeyCodes::keypadMultiply, 0xffaa}, {KeyCodes::keypadPlus, 0xffab}, {KeyCodes::keypadMinus, 0xffad},
    {KeyCodes::keypadDivide, 0xffaf}, {KeyCodes::keypadEquals, 0xffbd},
    // A Japanese keyboard.
    {KeyCodes::henkan, 0xff23},          // Henkan_Mode
    {KeyCodes::muhenkan, 0xff22},        // Muhenkan
    {KeyCodes::jisKana, 0xff27},         // Hiragana_Katakana
    {KeyCodes::jisKana, 0xff2e},         // Kana_Shift
    {KeyCodes::jisEisu, 0xff30},         // Eisu_toggle
    {KeyCodes::jisEisu, 0xff2f},         // Eisu_Shift
    {KeyCodes::zenkakuHankaku, 0xff2a},  // Zenkaku_Hankaku
    {KeyCodes::zenkakuHankaku, 0xff21},  // Kanji
});

// What a keypad key types, whatever Num Lock says: its digit or sign.
std::optional<char> keypadCharacter(std::uint32_t keysym)
{
    if (keysym >= 0xffb0 && keysym <= 0xffb9)
        return static_cast<char>('0' + (keysym - 0xffb0));
    switch (keysym) {
    case 0xff9e: return '0';
    case 0xff9c: return '1';
    case 0xff99: return '2';
    case 0xff9b: return '3';
    case 0xff96: return '4';
    case 0xff9d: return '5';
    case 0xff98: return '6';
    case 0xff95: return '7';
    case 0xff97: return '8';
    case 0xff9a: return '9';
    case 0xffae:
    case 0xff9f: return '.';
    case 0xffac: return ',';
    case 0xffaa: return '*';
    case 0xffab: return '+';
    case 0xffad: return '-';
    case 0xffaf: return '/';
    case 0xffbd: return '=';
    default: return std::nullopt;
    }
}

// Keys that only change what other keys do; they make no key-down of their own for the
// program (Shift, Control, Alt, Super, the locks, the level and group shifts).
bool isModifierKeysym(std::uint32_t keysym)
{
    return (keysym >= 0xffe1 && keysym <= 0xffee) || keysym == 0xff7e || keysym == 0xff7f
        || (keysym >= 0xfe01 && keysym <= 0xfe13);
}

// The two keys of a Japanese keyboard that type the same backslash on the usual layout, told
// apart by where they are (evdev key codes of the Yen and Ro keys).
constexpr xcb_keycode_t yenKey = 132;
constexpr xcb_keycode_t roKey = 97;

bool isJisSymbol(std::uint32_t keysym)
{
    switch (keysym) {
    case '\\':
    case '_':
    case 0xa5:   // yen
    case 0x4db:  // kana_RO
    case 0x4b0:  // prolongedsound
        return true;
    default:
        return false;
    }
}

xcb_keysym_t unshiftedKeysym(X11Connection& connection, xcb_keycode_t x11KeyCode)
{
    return xcb_key_symbols_get_keysym(connection.keySymbols(), x11KeyCode, 0);
}

// Characters of the keys that type no printable one.
std::optional<std::string> controlCharacter(std::uint32_t keysym)
{
    switch (keysym) {
    case 0xff0d:
    case 0xff8d:
        return std::string("\r");
    case 0xff09:
        return std::string("\t");
    case 0xff08:
        return std::string("\x7f");
    case 0xff1b:
        return std::string("\x1b");
    default:
        return std::nullopt;
    }
}

std::string utf8(std::uint32_t codePoint)
{
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

}  // namespace

std::optional<std::uint32_t> keysymFor(KeyCode keyCode)
{
    for (const auto& [code, keysym] : table) {
        if (code == keyCode)
            return keysym;
    }
    return std::nullopt;
}

std::optional<KeyCode> keyCodeFor(std::uint32_t keysym)
{
    // Upper-case letters name the same key.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    for (const auto& [code, sym] : table) {
        if (sym == keysym)
            return code;
    }
    return std::nullopt;
}

std::optional<xcb_keycode_t> x11KeyCode(X11Connection& connection, KeyCode keyCode)
{
    if (keyCode >= KeyCodes::otherKeysBase) {
        const unsigned key = keyCode - KeyCodes::otherKeysBase;
        if (key < 8 || key > 255)
            return std::nullopt;
        return static_cast<xcb_keycode_t>(key);
    }
    if (keyCode == KeyCodes::jisYen || keyCode == KeyCodes::jisUnderscore) {
        const xcb_keycode_t key = keyCode == KeyCodes::jisYen ? yenKey : roKey;
        if (isJisSymbol(unshiftedKeysym(connection, key)))
            return key;
        return std::nullopt;
    }
    // Each symbol the key stands under, the first that the keyboard has.
    for (const auto& [code, keysym] : table) {
        if (code != keyCode)
            continue;
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            xcb_key_symbols_get_keycode(connection.keySymbols(), keysym), &std::free);
        if (codes && codes.get()[0] != XCB_NO_SYMBOL)
            return codes.get()[0];
    }
    return std::nullopt;
}

std::optional<KeyCode> keyCode(X11Connection& connection, xcb_keycode_t x11KeyCode)
{
    const xcb_keysym_t keysym = unshiftedKeysym(connection, x11KeyCode);
    if (isModifierKeysym(keysym))
        return std::nullopt;
    if ((x11KeyCode == yenKey || x11KeyCode == roKey) && isJisSymbol(keysym))
        return x11KeyCode == yenKey ? KeyCodes::jisYen : KeyCodes::jisUnderscore;
    if (auto code = keyCodeFor(keysym))
        return code;
    // A key the vocabulary has no name for still is a key: the recorder takes it, a grab finds it.
    return static_cast<KeyCode>(KeyCodes::otherKeysBase + x11KeyCode);
}

std::optional<std::string> characters(X11Connection& connection, xcb_keycode_t x11KeyCode, bool shift)
{
    if (auto digit = keypadCharacter(unshiftedKeysym(connection, x11KeyCode)))
        return std::string(1, *digit);
    xcb_keysym_t keysym = xcb_key_symbols_get_keysym(connection.keySymbols(), x11KeyCode, shift ? 1 : 0);
    if (keysym == XCB_NO_SYMBOL)
        keysym = unshiftedKeysym(connection, x11KeyCode);
    if (auto control = controlCharacter(keysym))
        return control;
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return utf8(keysym);
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff)
        return utf8(keysym - 0x01000000);
    return std::nullopt;
}

std::uint16_t modifierMask(std::uint32_t bits)
{
    std::uint16_t mask = 0;
    if (bits & ModifierBits::command)
        mask |= controlMask;
    if (bits & ModifierBits::shift)
        mask |= shiftMask;
    if (bits & ModifierBits::option)
        mask |= altMask;
    if (bits & ModifierBits::control)
        mask |= superMask;
    return mask;
}

std::uint16_t modifierMaskForFlags(std::uint64_t flags)
{
    return modifierMask(ModifierBits::fromEventFlags(flags));
}

std::uint64_t eventFlags(std::uint16_t state)
{
    std::uint64_t flags = 0;
    if (state & controlMask)
        flags |= EventFlags::command;
    if (state & shiftMask)
        flags |= EventFlags::shift;
    if (state & altMask)
        flags |= EventFlags::option;
    if (state & superMask)
        flags |= EventFlags::control;
    if (state & XCB_MOD_MASK_LOCK)
        flags |= EventFlags::capsLock;
    return flags;
}

std::vector<std::uint32_t> modifierKeysyms(std::uint64_t flags)
{
    std::vector<std::uint32_t> keysyms;
    if (flags & EventFlags::command)
        keysyms.push_back(keysymControlL);
    if (flags & EventFlags::control)
        keysyms.push_back(keysymSuperL);
    if (flags & EventFlags::option)
        keysyms.push_back(keysymAltL);
    if (flags & EventFlags::shift)
        keysyms.push_back(keysymShiftL);
    return keysyms;
}

}  // namespace platform::linux_desktop::X11KeyMap
