#include "logic/key_interceptor.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "logic/own_event_marker.h"
#include "platform/sim/sim_desktop.h"

using namespace platform;
using namespace platform::sim;
using nimbra::KeyInterceptor;

namespace {

// An editor with two fields in front, the interceptor started with counting closures.
class KeyInterceptorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interceptor.willPaste = [this] {
            ++pastes;
            // The paste queue's hook: the text is in place before the keystroke arrives.
            desktop.pasteboard().clearContents();
            desktop.pasteboard().setString("queued " + std::to_string(pastes));
        };
        interceptor.shouldInterceptTab = [this] {
            ++tabQuestions;
            return suggestionShown;
        };
        interceptor.onTab = [this] { ++tabsTaken; };
        desktop.click(first);
        ASSERT_TRUE(interceptor.start());
    }

    int keysReceived(KeyCode keyCode, KeyDirection direction) const
    {
        const auto keys = editor.receivedKeys();
        return static_cast<int>(std::count_if(keys.begin(), keys.end(), [&](const KeyEvent& key) {
            return key.keyCode == keyCode && key.direction == direction;
        }));
    }

    SimDesktop desktop;
    SimApp editor = desktop.launch({.bundleIdentifier = "com.example.Editor"});
    SimElement first = editor.addElement({.placeholder = "Name"});
    SimElement second = editor.addElement({.placeholder = "Mail"});
    KeyInterceptor interceptor{desktop.keyEvents()};
    int pastes = 0;
    int tabQuestions = 0;
    int tabsTaken = 0;
    bool suggestionShown = false;
};

TEST_F(KeyInterceptorTest, CommandVRunsWillPasteBeforeTheKeystrokeArrives)
{
    struct Case {
        const char* name;
        std::uint64_t flags;
        bool capsLock;
        bool runs;
    };
    const Case cases[] = {
        {"command", EventFlags::command, false, true},
        {"command with caps lock", EventFlags::command, true, true},
        {"command with the numeric-pad flag", EventFlags::command | EventFlags::numericPad, false, true},
        {"command-shift", EventFlags::command | EventFlags::shift, false, false},
        {"command-option", EventFlags::command | EventFlags::option, false, false},
        {"control", EventFlags::control, false, false},
        {"bare", 0, false, false},
    };
    // The editor pastes the text that willPaste had just put in place.
    desktop.pressKey(KeyCodes::v, EventFlags::command);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(first.value(), "queued 1");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = pastes;
        desktop.setCapsLock(c.capsLock);
        desktop.pressKey(KeyCodes::v, c.flags);
        EXPECT_EQ(pastes - before, c.runs ? 1 : 0);
    }
}

TEST_F(KeyInterceptorTest, HoldingCommandVRunsWillPasteOnceAndTheRepeatsPass)
{
    desktop.holdKey(KeyCodes::v, EventFlags::command, 3);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(keysReceived(KeyCodes::v, KeyDirection::down), 4);
}

TEST_F(KeyInterceptorTest, TheProgramsOwnCommandVNeverRunsWillPaste)
{
    desktop.pasteboard().clearContents();
    desktop.pasteboard().setString("own");
    const KeyEvent down{.keyCode = KeyCodes::v, .flags = EventFlags::command, .userData = nimbra::ownEventMarker};
    KeyEvent up = down;
    up.direction = KeyDirection::up;
    desktop.keyEvents().postKeyEvent(down);
    desktop.keyEvents().postKeyEvent(up);
    desktop.scheduler().runPending();
    EXPECT_EQ(pastes, 0);
    EXPECT_EQ(first.value(), "own");
}

TEST_F(KeyInterceptorTest, BareTabIsSwallowedOnlyWhileASuggestionIsShown)
{
    // No strip: Tab is not even asked for; it moves the editor's focus.
    suggestionShown = true;
    desktop.pressKey(KeyCodes::tab);
    EXPECT_EQ(tabQuestions, 0);
    EXPECT_TRUE(second.isFocused());

    // A strip with a clip: swallowed, onTab once, the key-up still reaches the editor.
    desktop.click(first);
    interceptor.setListensForTab(true);
    desktop.setCapsLock(true);
    desktop.pressKey(KeyCodes::tab);
    desktop.setCapsLock(false);
    EXPECT_EQ(tabsTaken, 1);
    EXPECT_TRUE(first.isFocused());
    EXPECT_EQ(keysReceived(KeyCodes::tab, KeyDirection::down), 1);
    EXPECT_EQ(keysReceived(KeyCodes::tab, KeyDirection::up), 2);

    // Shift-Tab and a held Tab's repeats pass without a question.
    const int questions = tabQuestions;
    desktop.pressKey(KeyCodes::tab, EventFlags::shift);
    EXPECT_TRUE(second.isFocused());
    desktop.click(first);
    desktop.holdKey(KeyCodes::tab, 0, 2);
    EXPECT_EQ(tabQuestions, questions + 1);
    EXPECT_EQ(tabsTaken, 2);

    // The strip shows but the answer is no: Tab passes.
    suggestionShown = false;
    desktop.click(first);
    desktop.pressKey(KeyCodes::tab);
    EXPECT_EQ(tabsTaken, 2);
    EXPECT_TRUE(second.isFocused());

    // The strip hides: Tab is no longer asked for.
    suggestionShown = true;
    interceptor.setListensForTab(false);
    desktop.pressKey(KeyCodes::tab);
    EXPECT_EQ(tabsTaken, 2);
    EXPECT_TRUE(first.isFocused());
}

// The interceptor's own rule, apart from what a desktop's grab may already keep from it:
// only a bare Tab that is no repeat is ever taken.
TEST_F(KeyInterceptorTest, OnlyABareFirstTabIsTaken)
{
    suggestionShown = true;
    struct Case {
        const char* name;
        std::uint64_t flags;
        bool autorepeat;
        bool taken;
    };
    const Case cases[] = {
        {"bare", 0, false, true},
        {"with caps lock", EventFlags::capsLock, false, true},
        {"shift", EventFlags::shift, false, false},
        {"control", EventFlags::control, false, false},
        {"option", EventFlags::option, false, false},
        {"command", EventFlags::command, false, false},
        {"repeated", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int taken = tabsTaken;
        const KeyEvent tab{.keyCode = KeyCodes::tab, .flags = c.flags, .isAutorepeat = c.autorepeat};
        const auto answer = interceptor.handle(TapEventType::keyDown, tab);
        EXPECT_EQ(answer.has_value(), !c.taken);
        EXPECT_EQ(tabsTaken - taken, c.taken ? 1 : 0);
    }
}

// A terminal pastes with Command-Shift-V: that is the keystroke the queue serves there, and
// its Command-V goes to the program running in it untouched.
TEST_F(KeyInterceptorTest, ThePasteKeystrokeIsTheOneOfTheApplicationInFront)
{
    bool terminalInFront = false;
    interceptor.pasteKeystrokeFlags = [&] {
        return EventFlags::command | (terminalInFront ? EventFlags::shift : 0);
    };
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "editor");
        terminalInFront = terminal;
        const int before = pastes;
        desktop.pressKey(KeyCodes::v, EventFlags::command);
        EXPECT_EQ(pastes - before, terminal ? 0 : 1);
        desktop.pressKey(KeyCodes::v, EventFlags::command | EventFlags::shift);
        EXPECT_EQ(pastes - before, 1);
    }
}

TEST_F(KeyInterceptorTest, ADisabledTapIsEnabledAgain)
{
    for (auto reason : {TapEventType::disabledByTimeout, TapEventType::disabledByUserInput}) {
        const int before = pastes;
        desktop.disableKeyTaps(reason);
        desktop.pressKey(KeyCodes::v, EventFlags::command);
        EXPECT_EQ(pastes, before + 1);
    }
}

TEST(KeyInterceptorStart, WaitsForTrustAndInstallsOneTap)
{
    SimDesktop desktop;
    auto editor = desktop.launch({.bundleIdentifier = "com.example.Editor"});
    auto field = editor.addElement({});
    desktop.click(field);
    KeyInterceptor interceptor(desktop.keyEvents());
    interceptor.setListensForTab(true);
    int pastes = 0;
    interceptor.willPaste = [&] { ++pastes; };
    interceptor.shouldInterceptTab = [] { return true; };

    desktop.setTrusted(false);
    EXPECT_FALSE(interceptor.start());
    desktop.setTrusted(true);
    EXPECT_TRUE(interceptor.start());
    EXPECT_TRUE(interceptor.start());
    desktop.pressKey(KeyCodes::v, EventFlags::command);
    EXPECT_EQ(pastes, 1);
    // Tab asked for before the start counts from the start on.
    desktop.pressKey(KeyCodes::tab);
    const auto keys = editor.receivedKeys();
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(),
                            [](const KeyEvent& k) { return k.keyCode == KeyCodes::tab && k.direction == KeyDirection::down; }),
              0);
}

}  // namespace
