#pragma once

// A global shortcut as the user sets it: the key, the classic modifier bits and the glyphs
// shown for it. Stored in the user defaults as compact JSON data under its setting's key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_event.h"
#include "platform/user_defaults.h"

namespace nimbra {

// The user-defaults keys of the three shortcuts.
inline constexpr std::string_view historyShortcutKey = "historyShortcut";
inline constexpr std::string_view acceptShortcutKey = "acceptShortcut";
inline constexpr std::string_view queueShortcutKey = "queueShortcut";

struct Shortcut {
    std::uint32_t keyCode = 0;    // virtual key code, widened from the event's 16 bits
    std::uint32_t modifiers = 0;  // platform::ModifierBits
    std::string display;          // the glyph form, such as "Super+Shift+V"

    friend bool operator==(const Shortcut&, const Shortcut&) = default;

    // Super+Shift+V opens or closes the history panel.
    static Shortcut historyDefault();
    // Super+Alt+V accepts the first suggestion.
    static Shortcut acceptDefault();
    // Super+Alt+Q turns the paste queue on or off.
    static Shortcut queueDefault();

    // The stored form: {"keyCode":…,"modifiers":…,"display":"…"}. Absent when the display
    // cannot be written as JSON (it is not UTF-8).
    std::optional<platform::UserDefaults::Data> encoded() const;
    // Absent when the data is not a JSON object with the three keys of the right types and
    // both numbers within 32 bits; further keys are ignored.
    static std::optional<Shortcut> decode(const platform::UserDefaults::Data& data);

    // The shortcut stored under the key, or absent when there is none or it cannot be read.
    static std::optional<Shortcut> load(const platform::UserDefaults& defaults, std::string_view key);

    // The shortcut a key-down makes: absent unless Control, Option or Command is held
    // (Shift alone makes none); other flags such as Caps Lock are ignored.
    static std::optional<Shortcut> from(const platform::KeyEvent& event);

    // How the event's key is shown: a glyph or name for the special keys, otherwise the
    // characters it types, upper-cased; "?" for a key that types none.
    static std::string keyName(const platform::KeyEvent& event);
};

}  // namespace nimbra
