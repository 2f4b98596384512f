#include "logic/shortcut.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/files/plist_user_defaults.h"
#include "platform/key_codes.h"

namespace nimbra {
namespace {

namespace EventFlags = platform::EventFlags;
using platform::KeyEvent;
namespace KeyCodes = platform::KeyCodes;

platform::UserDefaults::Data bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

KeyEvent keyDown(platform::KeyCode keyCode, std::uint64_t flags, std::optional<std::string> characters)
{
    KeyEvent event;
    event.keyCode = keyCode;
    event.flags = flags;
    event.charactersIgnoringModifiers = std::move(characters);
    return event;
}

TEST(ShortcutTest, DefaultsAreTheThreeDocumentedCombinations)
{
    EXPECT_EQ(Shortcut::historyDefault(), (Shortcut{9, 0x1200, "Super+Shift+V"}));
    EXPECT_EQ(Shortcut::acceptDefault(), (Shortcut{9, 0x1800, "Super+Alt+V"}));
    EXPECT_EQ(Shortcut::queueDefault(), (Shortcut{12, 0x1800, "Super+Alt+Q"}));
}

TEST(ShortcutTest, StoredFormIsCompactJsonAndRoundTrips)
{
    const Shortcut shortcut{96, 0x1200, "Super+Shift+F5"};
    const auto data = shortcut.encoded();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()),
        R"({"display":"Super+Shift+F5","keyCode":96,"modifiers":4608})");
    EXPECT_EQ(Shortcut::decode(*data), shortcut);
}

TEST(ShortcutTest, DisplayThatIsNotUtf8CannotBeEncoded)
{
    EXPECT_FALSE((Shortcut{1, 0x100, "\xff"}).encoded());
}

TEST(ShortcutTest, DecodingAcceptsOnlyTheThreeKeysWithTheirTypes)
{
    struct Case {
        std::string_view json;
        std::optional<Shortcut> expected;
    };
    const Case cases[] = {
        {R"({"modifiers":256,"display":"Ctrl+K","keyCode":40})", Shortcut{40, 256, "Ctrl+K"}},
        {R"({"keyCode":40,"modifiers":256,"display":"Ctrl+K","extra":[1]})", Shortcut{40, 256, "Ctrl+K"}},
        {R"({"keyCode":4294967295,"modifiers":0,"display":""})", Shortcut{4294967295u, 0, ""}},
        {R"({"keyCode":40,"modifiers":256})", std::nullopt},
        {R"({"keyCode":40,"display":"Ctrl+K"})", std::nullopt},
        {R"({"modifiers":256,"display":"Ctrl+K"})", std::nullopt},
        {R"({"keyCode":"40","modifiers":256,"display":"Ctrl+K"})", std::nullopt},
        {R"({"keyCode":40,"modifiers":256,"display":7})", std::nullopt},
        {R"({"keyCode":40.5,"modifiers":256,"display":"Ctrl+K"})", std::nullopt},
        {R"({"keyCode":-1,"modifiers":256,"display":"Ctrl+K"})", std::nullopt},
        {R"({"keyCode":4294967296,"modifiers":256,"display":"Ctrl+K"})", std::nullopt},
        {R"({"keyCode":40,"modifiers":null,"display":"Ctrl+K"})", std::nullopt},
        {R"([40,256,"Ctrl+K"])", std::nullopt},
        {R"({"keyCode":40,)", std::nullopt},
        {"", std::nullopt},
        {"{\"keyCode\":40,\"modifiers\":256,\"display\":\"\xff\"}", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::decode(bytes(c.json)), c.expected) << c.json;
}

TEST(ShortcutTest, LoadReadsDataUnderTheKeyOnly)
{
    platform::files::PlistUserDefaults defaults(std::nullopt);
    EXPECT_FALSE(Shortcut::load(defaults, historyShortcutKey));

    defaults.setString(historyShortcutKey, R"({"keyCode":40,"modifiers":256,"display":"Ctrl+K"})");
    EXPECT_FALSE(Shortcut::load(defaults, historyShortcutKey)) << "a string is not data";

    defaults.setData(historyShortcutKey, *Shortcut::queueDefault().encoded());
    EXPECT_EQ(Shortcut::load(defaults, historyShortcutKey), Shortcut::queueDefault());
    EXPECT_FALSE(Shortcut::load(defaults, acceptShortcutKey));
}

TEST(ShortcutTest, FromKeyEventNeedsControlOptionOrCommand)
{
    struct Case {
        const char* what;
        KeyEvent event;
        std::optional<Shortcut> expected;
    };
    const Case cases[] = {
        {"a key alone", keyDown(KeyCodes::v, 0, "v"), std::nullopt},
        {"shift alone", keyDown(KeyCodes::v, EventFlags::shift, "V"), std::nullopt},
        {"caps lock and function only",
            keyDown(KeyCodes::v, EventFlags::capsLock | EventFlags::function, "v"), std::nullopt},
        {"control shift F5", keyDown(KeyCodes::f5, EventFlags::control | EventFlags::shift, std::nullopt),
            Shortcut{96, 0x1200, "Super+Shift+F5"}},
        {"command option A", keyDown(KeyCodes::a, EventFlags::command | EventFlags::option, "a"),
            Shortcut{0, 0x900, "Ctrl+Alt+A"}},
        {"all four in fixed order, caps lock ignored",
            keyDown(KeyCodes::k,
                EventFlags::command | EventFlags::shift | EventFlags::option | EventFlags::control
                    | EventFlags::capsLock,
                "K"),
            Shortcut{40, 0x1b00, "Super+Ctrl+Alt+Shift+K"}},
        {"command space", keyDown(KeyCodes::space, EventFlags::command, " "), Shortcut{49, 0x100, "Ctrl+Space"}},
        {"control with a key that types nothing", keyDown(200, EventFlags::control, std::nullopt),
            Shortcut{200, 0x1000, "Super+?"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::from(c.event), c.expected) << c.what;
}

TEST(ShortcutTest, KeyNameCoversEverySpecialKey)
{
    const std::pair<platform::KeyCode, std::string_view> table[] = {
        {36, "Enter"}, {48, "Tab"}, {49, "Space"}, {51, "Backspace"}, {117, "Delete"}, {123, "←"}, {124, "→"},
        {125, "↓"}, {126, "↑"}, {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"},
        {97, "F6"}, {98, "F7"}, {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
    };
    for (const auto& [keyCode, name] : table) {
        // The table wins over whatever the key types.
        EXPECT_EQ(Shortcut::keyName(keyDown(keyCode, 0, "x")), name) << keyCode;
    }
}

TEST(ShortcutTest, KeyNameOfOtherKeysIsTheirTextUpperCased)
{
    EXPECT_EQ(Shortcut::keyName(keyDown(KeyCodes::a, 0, "a")), "A");
    EXPECT_EQ(Shortcut::keyName(keyDown(KeyCodes::digit1, 0, "1")), "1");
    EXPECT_EQ(Shortcut::keyName(keyDown(KeyCodes::escape, 0, "\x1b")), "\x1b");
    EXPECT_EQ(Shortcut::keyName(keyDown(KeyCodes::s, 0, "ß")), "SS") << "full Unicode case mapping";
    EXPECT_EQ(Shortcut::keyName(keyDown(KeyCodes::e, 0, "é")), "É");
    EXPECT_EQ(Shortcut::keyName(keyDown(KeyCodes::escape, 0, std::nullopt)), "?");
}

}  // namespace
}  // namespace nimbra
