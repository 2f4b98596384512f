#include "keyboard_layout.h"

#include <array>

namespace platform::sim::KeyboardLayout {

namespace {

struct Key {
    KeyCode keyCode;
    char32_t plain;
    char32_t shifted;
};

// Keys that type a character. The first entry for a character is the key that types it.
constexpr std::array keys = {
    Key{KeyCodes::a, U'a', U'A'},  Key{KeyCodes::s, U's', U'S'},  Key{KeyCodes::d, U'd', U'D'},
    Key{KeyCodes::f, U'f', U'F'},  Key{KeyCodes::h, U'h', U'H'},  Key{KeyCodes::g, U'g', U'G'},
    Key{KeyCodes::z, U'z', U'Z'},  Key{KeyCodes::x, U'x', U'X'},  Key{KeyCodes::c, U'c', U'C'},
    Key{KeyCodes::v, U'v', U'V'},  Key{KeyCodes::b, U'b', U'B'},  Key{KeyCodes::q, U'q', U'Q'},
    Key{KeyCodes::w, U'w', U'W'},  Key{KeyCodes::e, U'e', U'E'},  Key{KeyCodes::r, U'r', U'R'},
    Key{KeyCodes::y, U'y', U'Y'},  Key{KeyCodes::t, U't', U'T'},  Key{KeyCodes::o, U'o', U'O'},
    Key{KeyCodes::u, U'u', U'U'},  Key{KeyCodes::i, U'i', U'I'},  Key{KeyCodes::p, U'p', U'P'},
    Key{KeyCodes::l, U'l', U'L'},  Key{KeyCodes::j, U'j', U'J'},  Key{KeyCodes::k, U'k', U'K'},
    Key{KeyCodes::n, U'n', U'N'},  Key{KeyCodes::m, U'm', U'M'},
    Key{KeyCodes::digit1, U'1', U'!'}, Key{KeyCodes::digit2, U'2', U'@'}, Key{KeyCodes::digit3, U'3', U'#'},
    Key{KeyCodes::digit4, U'4', U'$'}, Key{KeyCodes::digit5, U'5', U'%'}, Key{KeyCodes::digit6, U'6', U'^'},
    Key{KeyCodes::digit7, U'7', U'&'}, Key{KeyCodes::digit8, U'8', U'*'}, Key{KeyCodes::digit9, U'9', U'('},
    Key{KeyCodes::digit0, U'0', U')'},
    Key{KeyCodes::minus, U'-', U'_'},  Key{KeyCodes::equal, U'=', U'+'},
    Key{KeyCodes::leftBracket, U'[', U'{'}, Key{KeyCodes::rightBracket, U']', U'}'},
    Key{KeyCodes::backslash, U'\\', U'|'}, Key{KeyCodes::semicolon, U';', U':'},
    Key{KeyCodes::quote, U'\'', U'"'}, Key{KeyCodes::comma, U',', U'<'}, Key{KeyCodes::period, U'.', U'>'},
    Key{KeyCodes::slash, U'/', U'?'},  Key{KeyCodes::grave, U'`', U'~'},
    Key{KeyCodes::space, U' ', U' '},  Key{KeyCodes::tab, U'\t', U'\t'}, Key{KeyCodes::returnKey, U'\r', U'\r'},
    Key{KeyCodes::escape, U'\x1b', U'\x1b'}, Key{KeyCodes::deleteKey, U'\x7f', U'\x7f'},
    Key{KeyCodes::keypadEnter, U'\x03', U'\x03'}, Key{KeyCodes::keypadDecimal, U'.', U'.'},
    Key{KeyCodes::keypad0, U'0', U'0'}, Key{KeyCodes::keypad1, U'1', U'1'}, Key{KeyCodes::keypad2, U'2', U'2'},
    Key{KeyCodes::keypad3, U'3', U'3'}, Key{KeyCodes::keypad4, U'4', U'4'}, Key{KeyCodes::keypad5, U'5', U'5'},
    Key{KeyCodes::keypad6, U'6', U'6'}, Key{KeyCodes::keypad7, U'7', U'7'}, Key{KeyCodes::keypad8, U'8', U'8'},
    Key{KeyCodes::keypad9, U'9', U'9'}, Key{KeyCodes::keypadMultiply, U'*', U'*'},
    Key{KeyCodes::keypadPlus, U'+', U'+'}, Key{KeyCodes::keypadMinus, U'-', U'-'},
    Key{KeyCodes::keypadDivide, U'/', U'/'}, Key{KeyCodes::keypadEquals, U'=', U'='},
    // Keys that type no text report the platform's private-use function-key characters.
    Key{KeyCodes::upArrow, U'\uF700', U'\uF700'}, Key{KeyCodes::downArrow, U'\uF701', U'\uF701'},
    Key{KeyCodes::leftArrow, U'\uF702', U'\uF702'}, Key{KeyCodes::rightArrow, U'\uF703', U'\uF703'},
    Key{KeyCodes::f1, U'\uF704', U'\uF704'}, Key{KeyCodes::f2, U'\uF705', U'\uF705'},
    Key{KeyCodes::f3, U'\uF706', U'\uF706'}, Key{KeyCodes::f4, U'\uF707', U'\uF707'},
    Key{KeyCodes::f5, U'\uF708', U'\uF708'}, Key{KeyCodes::f6, U'\uF709', U'\uF709'},
    Key{KeyCodes::f7, U'\uF70A', U'\uF70A'}, Key{KeyCodes::f8, U'\uF70B', U'\uF70B'},
    Key{KeyCodes::f9, U'\uF70C', U'\uF70C'}, Key{KeyCodes::f10, U'\uF70D', U'\uF70D'},
    Key{KeyCodes::f11, U'\uF70E', U'\uF70E'}, Key{KeyCodes::f12, U'\uF70F', U'\uF70F'},
    Key{KeyCodes::forwardDelete, U'\uF728', U'\uF728'}, Key{KeyCodes::help, U'\uF746', U'\uF746'},
    Key{KeyCodes::home, U'\uF729', U'\uF729'}, Key{KeyCodes::end, U'\uF72B', U'\uF72B'},
    Key{KeyCodes::pageUp, U'\uF72C', U'\uF72C'}, Key{KeyCodes::pageDown, U'\uF72D', U'\uF72D'},
};

std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool isKeypad(KeyCode keyCode)
{
    switch (keyCode) {
    case KeyCodes::keypadDecimal: case KeyCodes::keypadEnter: case KeyCodes::keypadMultiply:
    case KeyCodes::keypadPlus: case KeyCodes::keypadMinus: case KeyCodes::keypadDivide:
    case KeyCodes::keypadEquals:
        return true;
    default:
        return keyCode >= KeyCodes::keypad0 && keyCode <= KeyCodes::keypad9;
    }
}

bool isArrow(KeyCode keyCode)
{
    return keyCode >= KeyCodes::leftArrow && keyCode <= KeyCodes::upArrow;
}

bool isFunctionKey(KeyCode keyCode)
{
    switch (keyCode) {
    case KeyCodes::f1: case KeyCodes::f2: case KeyCodes::f3: case KeyCodes::f4:
    case KeyCodes::f5: case KeyCodes::f6: case KeyCodes::f7: case KeyCodes::f8:
    case KeyCodes::f9: case KeyCodes::f10: case KeyCodes::f11: case KeyCodes::f12:
    case KeyCodes::forwardDelete: case KeyCodes::help: case KeyCodes::home: case KeyCodes::end:
    case KeyCodes::pageUp: case KeyCodes::pageDown:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<KeyStroke> keyFor(char32_t character)
{
    if (character == U'\n')
        return KeyStroke{KeyCodes::returnKey, false};
    for (const auto& key : keys) {
        if (isKeypad(key.keyCode) || key.plain >= 0xF700)
            continue;
        if (key.plain == character)
            return KeyStroke{key.keyCode, false};
        if (key.shifted == character)
            return KeyStroke{key.keyCode, true};
    }
    return std::nullopt;
}

std::optional<std::string> characters(KeyCode keyCode, bool shift)
{
    for (const auto& key : keys) {
        if (key.keyCode == keyCode)
            return utf8(shift ? key.shifted : key.plain);
    }
    return std::nullopt;
}

std::uint64_t impliedFlags(KeyCode keyCode)
{
    if (isArrow(keyCode))
        return EventFlags::numericPad | EventFlags::function;
    if (isKeypad(keyCode))
        return EventFlags::numericPad;
    if (isFunctionKey(keyCode))
        return EventFlags::function;
    return 0;
}

}  // namespace platform::sim::KeyboardLayout
