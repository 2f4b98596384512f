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

// Letters, digits and punctuation carry their Latin-1 key symbol; the rest their X names.
constexpr std::array<Pair, 77> table{{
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
    {KeyCodes::returnKey, 0xff0d},    // Return
    {KeyCodes::keypadEnter, 0xff8d},  // KP_Enter
    {KeyCodes::tab, 0xff09},          // Tab
    {KeyCodes::deleteKey, 0xff08},    // BackSpace
    {KeyCodes::forwardDelete, 0xffff},  // Delete
    {KeyCodes::escape, 0xff1b},
    {KeyCodes::leftArrow, 0xff51}, {KeyCodes::upArrow, 0xff52}, {KeyCodes::rightArrow, 0xff53},
    {KeyCodes::downArrow, 0xff54},
    {KeyCodes::f1, 0xffbe}, {KeyCodes::f2, 0xffbf}, {KeyCodes::f3, 0xffc0}, {KeyCodes::f4, 0xffc1},
    {KeyCodes::f5, 0xffc2}, {KeyCodes::f6, 0xffc3}, {KeyCodes::f7, 0xffc4}, {KeyCodes::f8, 0xffc5},
    {KeyCodes::f9, 0xffc6}, {KeyCodes::f10, 0xffc7}, {KeyCodes::f11, 0xffc8}, {KeyCodes::f12, 0xffc9},
    {KeyCodes::keypad0, 0xffb0}, {KeyCodes::keypad1, 0xffb1}, {KeyCodes::keypad2, 0xffb2},
    {KeyCodes::keypad3, 0xffb3}, {KeyCodes::keypad4, 0xffb4}, {KeyCodes::keypad5, 0xffb5},
    {KeyCodes::keypad6, 0xffb6},
}};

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
    const auto keysym = keysymFor(keyCode);
    if (!keysym)
        return std::nullopt;
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
        xcb_key_symbols_get_keycode(connection.keySymbols(), *keysym), &std::free);
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL)
        return std::nullopt;
    return codes.get()[0];
}

std::optional<KeyCode> keyCode(X11Connection& connection, xcb_keycode_t x11KeyCode)
{
    return keyCodeFor(xcb_key_symbols_get_keysym(connection.keySymbols(), x11KeyCode, 0));
}

std::optional<std::string> characters(X11Connection& connection, xcb_keycode_t x11KeyCode, bool shift)
{
    xcb_keysym_t keysym = xcb_key_symbols_get_keysym(connection.keySymbols(), x11KeyCode, shift ? 1 : 0);
    if (keysym == XCB_NO_SYMBOL)
        keysym = xcb_key_symbols_get_keysym(connection.keySymbols(), x11KeyCode, 0);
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
