#include "logic/shortcut.h"

#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/key_codes.h"

namespace nimbra {

namespace {

namespace EventFlags = platform::EventFlags;
namespace ModifierBits = platform::ModifierBits;
namespace KeyCodes = platform::KeyCodes;

struct NamedKey {
    platform::KeyCode keyCode;
    std::string_view name;
};

constexpr std::array namedKeys{
    NamedKey{KeyCodes::returnKey, "Enter"},
    NamedKey{KeyCodes::keypadEnter, "Enter"},
    NamedKey{KeyCodes::tab, "Tab"},
    NamedKey{KeyCodes::space, "Space"},
    NamedKey{KeyCodes::deleteKey, "Backspace"},
    NamedKey{KeyCodes::forwardDelete, "Delete"},
    NamedKey{KeyCodes::leftArrow, "←"},
    NamedKey{KeyCodes::rightArrow, "→"},
    NamedKey{KeyCodes::downArrow, "↓"},
    NamedKey{KeyCodes::upArrow, "↑"},
    NamedKey{KeyCodes::home, "Home"},
    NamedKey{KeyCodes::end, "End"},
    NamedKey{KeyCodes::pageUp, "PageUp"},
    NamedKey{KeyCodes::pageDown, "PageDown"},
    NamedKey{KeyCodes::help, "Insert"},
    NamedKey{KeyCodes::printScreen, "PrintScreen"},
    NamedKey{KeyCodes::scrollLock, "ScrollLock"},
    NamedKey{KeyCodes::pause, "Pause"},
    NamedKey{KeyCodes::contextMenu, "Menu"},
    // A Japanese keyboard's keys, by what their tops say.
    NamedKey{KeyCodes::henkan, "変換"},
    NamedKey{KeyCodes::muhenkan, "無変換"},
    NamedKey{KeyCodes::jisKana, "ひらがな"},
    NamedKey{KeyCodes::jisEisu, "英数"},
    NamedKey{KeyCodes::zenkakuHankaku, "半角/全角"},
    NamedKey{KeyCodes::jisYen, "¥"},
    NamedKey{KeyCodes::jisUnderscore, "ろ"},
    NamedKey{KeyCodes::f1, "F1"},
    NamedKey{KeyCodes::f2, "F2"},
    NamedKey{KeyCodes::f3, "F3"},
    NamedKey{KeyCodes::f4, "F4"},
    NamedKey{KeyCodes::f5, "F5"},
    NamedKey{KeyCodes::f6, "F6"},
    NamedKey{KeyCodes::f7, "F7"},
    NamedKey{KeyCodes::f8, "F8"},
    NamedKey{KeyCodes::f9, "F9"},
    NamedKey{KeyCodes::f10, "F10"},
    NamedKey{KeyCodes::f11, "F11"},
    NamedKey{KeyCodes::f12, "F12"},
};

struct ModifierGlyph {
    std::uint64_t flag;
    std::string_view glyph;
    std::uint32_t bit;
};

// In the order they are shown, named after the keys the X11 backend maps them to (Command is
// Control there, Control is Super), since those are the keys the user presses.
constexpr std::array modifierGlyphs{
    ModifierGlyph{EventFlags::control, "Super+", ModifierBits::control},
    ModifierGlyph{EventFlags::command, "Ctrl+", ModifierBits::command},
    ModifierGlyph{EventFlags::option, "Alt+", ModifierBits::option},
    ModifierGlyph{EventFlags::shift, "Shift+", ModifierBits::shift},
};

std::string upperCased(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::optional<std::uint32_t> uint32Value(const nlohmann::json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0 && number <= std::int64_t{std::numeric_limits<std::uint32_t>::max()})
            return static_cast<std::uint32_t>(number);
    }
    return std::nullopt;
}

}  // namespace

Shortcut Shortcut::historyDefault()
{
    // Super+Shift+V: Control+Shift+V is the paste key of terminals and "paste as plain
    // text" of many applications, which a global shortcut would take from all of them.
    return {KeyCodes::v, ModifierBits::control | ModifierBits::shift, "Super+Shift+V"};
}

Shortcut Shortcut::acceptDefault()
{
    return {KeyCodes::v, ModifierBits::control | ModifierBits::option, "Super+Alt+V"};
}

Shortcut Shortcut::queueDefault()
{
    return {KeyCodes::q, ModifierBits::control | ModifierBits::option, "Super+Alt+Q"};
}

std::optional<platform::UserDefaults::Data> Shortcut::encoded() const
{
    nlohmann::json object;
    object["keyCode"] = keyCode;
    object["modifiers"] = modifiers;
    object["display"] = display;
    try {
        const std::string text = object.dump();
        return platform::UserDefaults::Data(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a display that is not UTF-8
    }
}

std::optional<Shortcut> Shortcut::decode(const platform::UserDefaults::Data& data)
{
    const auto object = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto keyCode = object.find("keyCode");
    const auto modifiers = object.find("modifiers");
    const auto display = object.find("display");
    if (keyCode == object.end() || modifiers == object.end() || display == object.end()
        || !display->is_string())
        return std::nullopt;
    auto keyCodeValue = uint32Value(*keyCode);
    auto modifiersValue = uint32Value(*modifiers);
    if (!keyCodeValue || !modifiersValue)
        return std::nullopt;
    return Shortcut{*keyCodeValue, *modifiersValue, display->get<std::string>()};
}

std::optional<Shortcut> Shortcut::load(const platform::UserDefaults& defaults, std::string_view key)
{
    const auto data = defaults.dataForKey(key);
    if (!data)
        return std::nullopt;
    return decode(*data);
}

std::optional<Shortcut> Shortcut::from(const platform::KeyEvent& event)
{
    const auto flags = event.flags;
    if (!(flags & (EventFlags::control | EventFlags::option | EventFlags::command)))
        return std::nullopt;

    Shortcut shortcut;
    for (const auto& modifier : modifierGlyphs) {
        if (flags & modifier.flag) {
            shortcut.display += modifier.glyph;
            shortcut.modifiers |= modifier.bit;
        }
    }
    shortcut.keyCode = event.keyCode;
    shortcut.display += keyName(event);
    return shortcut;
}

std::string Shortcut::keyName(const platform::KeyEvent& event)
{
    for (const auto& named : namedKeys) {
        if (named.keyCode == event.keyCode)
            return std::string(named.name);
    }
    if (!event.charactersIgnoringModifiers)
        return "?";
    return upperCased(*event.charactersIgnoringModifiers);
}

}  // namespace nimbra
