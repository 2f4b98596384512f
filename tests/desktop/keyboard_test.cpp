// The keyboard under the Linux backend, pressed as people press it: every press that comes
// through a grab is answered, whatever changed meanwhile, so the keyboard never stays
// frozen; automatic repeats are told from new presses; synthetic keystrokes carry exactly
// their own modifiers and leave the user's as they were; global shortcuts work with the lock
// keys on and give their combination back when released.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/contract/linux_backend.h"
#include "support/human_keyboard.h"

using namespace platform;
using testsupport::HumanKeyboard;
namespace Keysym = testsupport::Keysym;

namespace {

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
        backend = std::make_unique<contract::LinuxBackend>();
        keyboard = std::make_unique<HumanKeyboard>();
    }

    // An editor in front whose text area takes what is typed.
    Pid editorInFront()
    {
        const Pid editor = backend->launchPeer("com.example.Editor", {{.role = "AXTextArea"}});
        backend->clickPeerField(editor, 0);
        return editor;
    }

    // Plays the script and runs the main loop until the server is through it.
    void play(const std::vector<HumanKeyboard::Step>& steps)
    {
        keyboard->play(steps);
        ASSERT_TRUE(backend->waitUntil([&] { return keyboard->played(); }));
        backend->settle();
    }

    std::unique_ptr<contract::LinuxBackend> backend;
    std::unique_ptr<HumanKeyboard> keyboard;
};

TEST_F(Keyboard, APressWhoseCombinationIsWithdrawnOnItsWayIsStillHandedOn)
{
    const Pid editor = editorInFront();
    int decided = 0;
    auto tap = backend->keyEvents().createKeyDownTap({{KeyCodes::x, 0}}, [&](TapEventType, const KeyEvent&) {
        ++decided;
        return std::optional<KeyEvent>();
    });
    ASSERT_TRUE(tap.has_value());

    // The server freezes the keyboard for the grabbed press and sends it on; before the
    // program reads it, the program withdraws the combination (a strip hid meanwhile).
    keyboard->play({HumanKeyboard::down('x')});
    keyboard->sync();
    tap->setCombinations({});
    keyboard->play({HumanKeyboard::up('x', 150)});

    EXPECT_TRUE(backend->waitUntil([&] { return keyboard->played() && keyboard->keyboardIsFree(); }))
        << "the keyboard stayed frozen";
    EXPECT_EQ(backend->peerFieldValue(editor, 0), "x") << "the press did not reach the editor";
    EXPECT_EQ(decided, 0);
}

TEST_F(Keyboard, RepeatsAreToldFromNewPressesOfASwallowedKey)
{
    editorInFront();
    std::vector<bool> repeats;
    auto tap = backend->keyEvents().createKeyDownTap({{KeyCodes::tab, 0}}, [&](TapEventType, const KeyEvent& event) {
        repeats.push_back(event.isAutorepeat);
        return std::optional<KeyEvent>();  // every Tab swallowed, as an accepted suggestion's
    });

    // Three taps 0.2-0.3 s long, a quarter of a second apart: three new presses.
    play({HumanKeyboard::down(Keysym::tab), HumanKeyboard::up(Keysym::tab, 220),
          HumanKeyboard::down(Keysym::tab, 250), HumanKeyboard::up(Keysym::tab, 300),
          HumanKeyboard::down(Keysym::tab, 250), HumanKeyboard::up(Keysym::tab, 180)});
    EXPECT_EQ(repeats, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(keyboard->keyboardIsFree());

    // Held past the repeat delay: one press, then repeats.
    repeats.clear();
    play({HumanKeyboard::down(Keysym::tab), HumanKeyboard::up(Keysym::tab, 1200)});
    ASSERT_GE(repeats.size(), 2u) << "the server made no repeats";
    EXPECT_FALSE(repeats.front());
    EXPECT_TRUE(std::all_of(repeats.begin() + 1, repeats.end(), [](bool repeat) { return repeat; }));
    // And the next tap is a new press again.
    repeats.clear();
    play(HumanKeyboard::tap(Keysym::tab, 150, 200));
    EXPECT_EQ(repeats, std::vector<bool>{false});
}

// The program's vocabulary on a PC keyboard: its Command is Control, its Option is Alt, its
// Control is Super.
TEST_F(Keyboard, TheTapSeesTheUsersModifiersInTheProgramsTerms)
{
    editorInFront();
    std::vector<std::uint64_t> seen;
    auto tap = backend->keyEvents().createKeyDownTap(
        {{KeyCodes::v, EventFlags::command}, {KeyCodes::x, EventFlags::option}, {KeyCodes::x, EventFlags::control},
         {KeyCodes::x, EventFlags::command | EventFlags::shift}},
        [&](TapEventType, const KeyEvent& event) {
            seen.push_back(event.flags & EventFlags::modifierMask);
            return std::optional<KeyEvent>();
        });
    play(HumanKeyboard::chord({Keysym::control}, 'v', 150));
    play(HumanKeyboard::chord({Keysym::alt}, 'x', 150));
    play(HumanKeyboard::chord({Keysym::super}, 'x', 150));
    play(HumanKeyboard::chord({Keysym::control, Keysym::shift}, 'x', 150));
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{EventFlags::command, EventFlags::option, EventFlags::control,
                                                EventFlags::command | EventFlags::shift}));
}

TEST_F(Keyboard, HeldKeysAreKnownWhileTheyAreDown)
{
    editorInFront();
    keyboard->play({HumanKeyboard::down(Keysym::alt), HumanKeyboard::down(Keysym::tab, 50)});
    const auto holdsBoth = [&] {
        const HeldKeys held = backend->keyEvents().heldKeys();
        return held.modifiers == EventFlags::option && held.keys == std::vector<KeyCode>{KeyCodes::tab};
    };
    EXPECT_TRUE(backend->waitUntil([&] { return keyboard->played() && holdsBoth(); }));
    play({HumanKeyboard::up(Keysym::tab, 100), HumanKeyboard::up(Keysym::alt, 40)});
    EXPECT_TRUE(backend->keyEvents().heldKeys().empty());
}

TEST_F(Keyboard, ASyntheticKeystrokeCarriesExactlyItsModifiersAndLeavesTheUsersAsTheyWere)
{
    const Pid editor = backend->launchPeer("com.example.Editor", {{}});
    backend->clickPeerField(editor, 0);
    backend->pasteboard().clearContents();
    backend->pasteboard().setString("x");
    const auto paste = [&] {
        const KeyEvent down{.keyCode = KeyCodes::v, .flags = EventFlags::command};
        KeyEvent up = down;
        up.direction = KeyDirection::up;
        backend->keyEvents().postKeyEvent(down);
        backend->keyEvents().postKeyEvent(up);
        backend->settle();
    };

    struct Case {
        const char* name;
        std::uint32_t held;  // a modifier the user holds through the paste, or 0
    };
    const Case cases[] = {
        {"nothing held", 0},
        {"the user holds Control, which the keystroke needs too", Keysym::control},
        {"the user holds Alt, which would make it another combination", Keysym::alt},
    };
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.held)
            play({HumanKeyboard::down(c.held)});
        ASSERT_TRUE(backend->waitUntil([&] { return backend->keyEvents().heldKeys().empty() == !c.held; }));
        paste();
        expected += "x";
        EXPECT_EQ(backend->peerFieldValue(editor, 0), expected);
        // What the user holds is still down, and nothing else is.
        EXPECT_EQ(keyboard->isDown(Keysym::control), c.held == Keysym::control);
        EXPECT_EQ(keyboard->isDown(Keysym::alt), c.held == Keysym::alt);
        if (c.held)
            play({HumanKeyboard::up(c.held, 100)});
        EXPECT_FALSE(keyboard->isDown(Keysym::control));
        EXPECT_FALSE(keyboard->isDown(Keysym::alt));
    }
}

TEST_F(Keyboard, AShortcutWorksWithTheLockKeysOnFiresOnceWhenHeldAndIsGivenBack)
{
    const Pid editor = backend->launchPeer("com.example.Editor", {{}});
    backend->clickPeerField(editor, 0);
    HotKeys& hotKeys = backend->hotKeys();
    int pressed = 0;
    hotKeys.onHotKeyPressed = [&](const HotKeyID&) { ++pressed; };
    auto ref = hotKeys.registerHotKey(KeyCodes::q, ModifierBits::control | ModifierBits::option, {0x4E4D4252, 1});
    ASSERT_TRUE(ref.has_value());
    constexpr std::uint16_t superAlt = XCB_MOD_MASK_4 | XCB_MOD_MASK_1;
    EXPECT_FALSE(keyboard->combinationIsFree('q', superAlt));

    const auto chord = HumanKeyboard::chord({Keysym::super, Keysym::alt}, 'q', 250);
    for (std::uint32_t lock : {0u, Keysym::capsLock, Keysym::numLock}) {
        SCOPED_TRACE(lock);
        if (lock)
            play(HumanKeyboard::tap(lock, 100));
        const int before = pressed;
        play(chord);
        EXPECT_EQ(pressed, before + 1);
        if (lock)
            play(HumanKeyboard::tap(lock, 100));
    }
    // Held past the repeat delay: still once.
    const int before = pressed;
    play(HumanKeyboard::chord({Keysym::super, Keysym::alt}, 'q', 1200));
    EXPECT_EQ(pressed, before + 1);
    EXPECT_TRUE(keyboard->keyboardIsFree());
    EXPECT_EQ(backend->peerFieldValue(editor, 0), "");

    hotKeys.unregisterHotKey(*ref);
    EXPECT_TRUE(keyboard->combinationIsFree('q', superAlt)) << "the old combination is still taken";
}

}  // namespace
