#include "logic/paste_actions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logic/own_event_marker.h"
#include "support/clipboard_world.h"

namespace nimbra {
namespace {

using apptest::solidImage;
namespace EventFlags = platform::EventFlags;
using platform::KeyDirection;
using platform::KeyEvent;
namespace KeyCodes = platform::KeyCodes;
using Types = std::vector<std::string>;

class PasteActionsTest : public ::testing::Test, public apptest::ClipboardWorld {
protected:
    PasteActionsTest() { launch(); }

    // The keys that reached the application from the program.
    static std::vector<KeyEvent> syntheticKeys(const platform::sim::SimApp& app)
    {
        std::vector<KeyEvent> keys;
        for (const auto& key : app.receivedKeys()) {
            if (key.userData != 0)
                keys.push_back(key);
        }
        return keys;
    }

    const ravix::ClipItem& addImageClip(const platform::Image& image)
    {
        store.addImage(*imageCoder.encodePNG(image), image.width, image.height, {"Image Viewer", "org.gnome.Loupe"});
        return store.items().front();
    }
};

TEST_F(PasteActionsTest, TextClipFromTheMenuPastesIntoTheFrontmostApplication)
{
    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    store.add("hello\n");
    pasteClip(paste(), store.items().front(), store, std::nullopt);

    EXPECT_EQ(desktop.pasteboard().types(), Types{std::string(platform::PasteboardType::string)});
    EXPECT_EQ(desktop.pasteboard().string(), "hello\n");
    desktop.advance(0.079);
    EXPECT_EQ(editor.field.value(), "");
    desktop.advance(0.001);
    EXPECT_EQ(editor.field.value(), "hello\n");
}

TEST_F(PasteActionsTest, PickWithATargetActivatesItAtOnceAndPastesAfterTheLongerDelay)
{
    auto target = openEditor("org.gnome.TextEditor", "Text Editor");
    auto other = openEditor("org.gnome.Calculator", "Calculator");
    pasteText(paste(), "picked", target.app.runningApplication());
    desktop.advance(0);
    EXPECT_EQ(desktop.frontmostApp(), target.app);
    desktop.advance(0.19);
    EXPECT_EQ(target.field.value(), "");
    desktop.advance(0.01);
    EXPECT_EQ(target.field.value(), "picked");
    EXPECT_EQ(other.field.value(), "");
}

TEST_F(PasteActionsTest, TargetThatHasQuitStillGetsAKeystrokeToWhateverIsInFront)
{
    auto front = openEditor("org.gnome.TextEditor", "Text Editor");
    auto gone = desktop.launch({.bundleIdentifier = "org.gnome.Calculator", .name = "Calculator"});
    const auto target = gone.runningApplication();
    gone.quit();
    pasteText(paste(), "still pasted", target);
    desktop.advance(0.2);
    EXPECT_EQ(front.field.value(), "still pasted");
}

TEST_F(PasteActionsTest, PostedKeystrokeIsCommandVDownThenUpWithTheMarker)
{
    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    pasteText(paste(), "x", std::nullopt);
    desktop.advance(pasteDelay);
    const auto keys = syntheticKeys(editor.app);
    ASSERT_EQ(keys.size(), 2u);
    for (const auto& key : keys) {
        EXPECT_EQ(key.keyCode, KeyCodes::v);
        EXPECT_EQ(key.flags, EventFlags::command);
        EXPECT_EQ(key.userData, ownEventMarker);
    }
    EXPECT_EQ(keys[0].direction, KeyDirection::down);
    EXPECT_EQ(keys[1].direction, KeyDirection::up);
}

TEST_F(PasteActionsTest, ImageClipGoesOnThePasteboardAsPngThenTiff)
{
    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    const auto clip = addImageClip(solidImage(5, 3));
    pasteClip(paste(), clip, store, std::nullopt);

    EXPECT_EQ(desktop.pasteboard().types(),
        (Types{std::string(platform::PasteboardType::png), std::string(platform::PasteboardType::tiff)}));
    EXPECT_EQ(desktop.pasteboard().data(platform::PasteboardType::png), store.imageData(clip));
    const auto tiff = desktop.pasteboard().data(platform::PasteboardType::tiff);
    ASSERT_TRUE(tiff);
    EXPECT_EQ(imageCoder.decode(*tiff), solidImage(5, 3));
    desktop.advance(pasteDelay);
    EXPECT_EQ(syntheticKeys(editor.app).size(), 2u);
}

TEST_F(PasteActionsTest, PastedImageClipMovesToTheTopInsteadOfComingBackAsANewClip)
{
    const auto image = addImageClip(solidImage(6, 4));
    store.add("newer text");
    pasteClip(paste(), image, store, std::nullopt);
    tick();
    ASSERT_EQ(store.items().size(), 2u);
    EXPECT_EQ(store.items().front().id, image.id);
}

TEST_F(PasteActionsTest, UndecodableImageDataIsStillWrittenAsPngAlone)
{
    const platform::Bytes damaged{0x89, 'P', 'N', 'G', 1, 2, 3};
    writeImageData(paste(), damaged);
    EXPECT_EQ(desktop.pasteboard().data(platform::PasteboardType::png), damaged);
    EXPECT_FALSE(desktop.pasteboard().data(platform::PasteboardType::tiff));
    EXPECT_EQ(monitor->ownWriteChangeCount, desktop.pasteboard().changeCount());
}

TEST_F(PasteActionsTest, ImageClipWhoseFileIsGoneOnlyBeeps)
{
    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    auto other = desktop.launch({.bundleIdentifier = "org.gnome.Calculator", .name = "Calculator"});
    const auto clip = addImageClip(solidImage(2, 2));
    std::filesystem::remove(*store.imageURL(clip));
    writeText("kept");
    const auto changeCount = desktop.pasteboard().changeCount();

    pasteClip(paste(), clip, store, other.runningApplication());
    desktop.advance(1);
    EXPECT_EQ(desktop.sound().beepCount(), 1);
    EXPECT_EQ(desktop.pasteboard().changeCount(), changeCount);
    EXPECT_EQ(desktop.pasteboard().string(), "kept");
    EXPECT_EQ(desktop.frontmostApp(), editor.app);
    EXPECT_TRUE(syntheticKeys(editor.app).empty());
}

TEST_F(PasteActionsTest, EveryOwnWriteRunsTheHookOnce)
{
    int writes = 0;
    PasteFacilities counted = paste();
    counted.didWritePasteboard = [&] { ++writes; };
    pasteText(counted, "a", std::nullopt);
    writeImageData(counted, *imageCoder.encodePNG(solidImage(1, 1)));
    EXPECT_EQ(writes, 2);
}

TEST_F(PasteActionsTest, ATextPasteReplacesEverythingThePasteboardOffered)
{
    openEditor("org.gnome.TextEditor", "Text Editor");
    writeImageData(paste(), *imageCoder.encodePNG(solidImage(2, 2)));
    pasteText(paste(), "text only", std::nullopt);
    EXPECT_EQ(desktop.pasteboard().types(), Types{std::string(platform::PasteboardType::string)});
}

// The keystroke waits for the keys that asked for the paste (a held Tab, a held shortcut)
// to come up, since the application would take it for another combination meanwhile; a
// key held on and on does not keep it forever.
TEST_F(PasteActionsTest, TheKeystrokeWaitsUntilTheUsersKeysAreUp)
{
    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    // Keys the editor ignores, as it never gets a swallowed Tab or a shortcut's key.
    struct Case {
        const char* name;
        platform::KeyCode key;
        std::uint64_t flags;
        double heldFor;    // how long the key stays down after the paste is asked for
        double pastedAt;   // when the keystroke lands
    };
    const Case cases[] = {
        {"a tap: the usual pause", KeyCodes::escape, 0, 0.05, pasteDelay},
        {"a key held 0.3 s", KeyCodes::escape, 0, 0.3, 0.3},
        {"the accept shortcut held 0.25 s", KeyCodes::v, EventFlags::control | EventFlags::option, 0.25, 0.25},
        {"held on and on", KeyCodes::escape, 0, 5, pasteDelay + pasteKeyReleaseLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.field.setValue("");
        desktop.keyDown(c.key, c.flags);
        pasteText(paste(), "x", std::nullopt);
        double now = 0;
        bool released = false;
        // Steps of 5 ms: the field stays empty until the keystroke is due, then holds the text.
        while (now < 1.5) {
            if (!released && now >= c.heldFor - 1e-9) {
                desktop.keyUp(c.key, c.flags);
                released = true;
            }
            // Within one look of the due time either is right.
            if (now < c.pastedAt - 1e-9) {
                EXPECT_EQ(editor.field.value(), "") << "at " << now;
            } else if (now > c.pastedAt + pasteKeyReleasePoll + 1e-9) {
                EXPECT_EQ(editor.field.value(), "x") << "at " << now;
            }
            if (released && now > c.pastedAt + 0.1)
                break;
            desktop.advance(0.005);
            now += 0.005;
        }
        if (!released)
            desktop.keyUp(c.key, c.flags);
    }
}

TEST_F(PasteActionsTest, ATerminalGetsCommandShiftV)
{
    auto terminal = desktop.launch({.bundleIdentifier = "org.example.Terminal", .name = "Terminal", .isTerminal = true});
    auto prompt = terminal.addElement({.value = std::string()});
    desktop.click(prompt);
    pasteText(paste(), "ls", std::nullopt);
    desktop.advance(pasteDelay);
    EXPECT_EQ(prompt.value(), "ls");
    const auto keys = syntheticKeys(terminal);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].flags, EventFlags::command | EventFlags::shift);
}

TEST_F(PasteActionsTest, TwoPastesWithinOneDelayPostTwoKeystrokes)
{
    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    pasteText(paste(), "first", std::nullopt);
    pasteText(paste(), "second", std::nullopt);
    desktop.advance(pasteDelay);
    EXPECT_EQ(editor.field.value(), "secondsecond");
}

}  // namespace
}  // namespace nimbra
