#include "logic/key_recorder.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

using namespace platform;
using namespace platform::sim;
using nimbra::KeyRecorder;
using nimbra::Shortcut;

namespace {

// The settings window has the keyboard focus; each completion is recorded.
class KeyRecorderTest : public ::testing::Test {
protected:
    KeyRecorderTest()
    {
        desktop.activate(desktop.ownApp());
        desktop.setOwnWindowHasKeyFocus(true);
    }

    void startRecording()
    {
        recorder.start([this](const std::optional<Shortcut>& shortcut) { completions.push_back(shortcut); });
    }

    int keyDownsReachingTheWindow()
    {
        const auto keys = desktop.ownApp().receivedKeys();
        return static_cast<int>(
            std::count_if(keys.begin(), keys.end(), [](const KeyEvent& key) { return key.direction == KeyDirection::down; }));
    }

    SimDesktop desktop;
    KeyRecorder recorder{desktop.localKeyMonitor(), desktop.sound()};
    std::vector<std::optional<Shortcut>> completions;
};

TEST_F(KeyRecorderTest, ACombinationWithControlOptionOrCommandCompletesTheRecording)
{
    int changes = 0;
    recorder.onRecordingChange = [&] { ++changes; };
    startRecording();
    EXPECT_TRUE(recorder.isRecording());

    desktop.pressKey(KeyCodes::h, EventFlags::control | EventFlags::option);
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_TRUE(completions[0].has_value());
    EXPECT_EQ(completions[0]->keyCode, KeyCodes::h);
    EXPECT_EQ(completions[0]->modifiers, 0x1800u);
    EXPECT_EQ(completions[0]->display, "Super+Alt+H");
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(keyDownsReachingTheWindow(), 0);
    EXPECT_EQ(desktop.sound().beepCount(), 0);
    EXPECT_GE(changes, 2);

    // The recording is over: keys reach the window again.
    desktop.pressKey(KeyCodes::h, EventFlags::control | EventFlags::option);
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(keyDownsReachingTheWindow(), 1);
}

TEST_F(KeyRecorderTest, AKeyWithoutControlOptionOrCommandBeepsAndRecordingGoesOn)
{
    startRecording();
    desktop.pressKey(KeyCodes::a, EventFlags::shift);
    desktop.pressKey(KeyCodes::a);
    desktop.pressKey(KeyCodes::f5);
    EXPECT_EQ(desktop.sound().beepCount(), 3);
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(keyDownsReachingTheWindow(), 0);

    desktop.pressKey(KeyCodes::k, EventFlags::command | EventFlags::shift);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0]->display, "Ctrl+Shift+K");
}

TEST_F(KeyRecorderTest, EscapeCancelsWithoutABeepWhateverIsHeld)
{
    for (auto flags : {std::uint64_t{0}, EventFlags::command}) {
        completions.clear();
        startRecording();
        desktop.pressKey(KeyCodes::escape, flags);
        EXPECT_EQ(completions, (std::vector<std::optional<Shortcut>>{std::nullopt}));
        EXPECT_FALSE(recorder.isRecording());
    }
    EXPECT_EQ(desktop.sound().beepCount(), 0);
    EXPECT_EQ(keyDownsReachingTheWindow(), 0);
}

TEST_F(KeyRecorderTest, StoppingOrStartingAnewDropsTheCompletionUncalled)
{
    startRecording();
    int secondCompletions = 0;
    recorder.start([&](const std::optional<Shortcut>&) { ++secondCompletions; });
    desktop.pressKey(KeyCodes::q, EventFlags::control);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(secondCompletions, 1);

    startRecording();
    recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    desktop.pressKey(KeyCodes::q, EventFlags::control);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(keyDownsReachingTheWindow(), 1);
}

TEST_F(KeyRecorderTest, ACompletionMayStartTheNextRecording)
{
    recorder.start([this](const std::optional<Shortcut>& shortcut) {
        completions.push_back(shortcut);
        startRecording();
    });
    desktop.pressKey(KeyCodes::q, EventFlags::control);
    EXPECT_TRUE(recorder.isRecording());
    desktop.pressKey(KeyCodes::w, EventFlags::control);
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[1]->display, "Super+W");
    EXPECT_FALSE(recorder.isRecording());
}

}  // namespace
