#include "logic/clipboard_monitor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/clipboard_world.h"

namespace nimbra {
namespace {

using platform::Bytes;
using platform::Image;
using apptest::solidImage;
using Texts = std::vector<std::string>;

std::string repeated(std::string_view unit, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// One user-perceived character of exactly `bytes` bytes: a letter and combining marks of two
// classes in turn (the order that canonical composition has to sort).
std::string oneCharacterOf(std::size_t bytes)
{
    std::string text = "a";
    if ((bytes - text.size()) % 2 == 1)
        text += "\u20D0";  // three bytes
    while (text.size() < bytes)
        text += text.size() % 4 == 1 ? "\u0316" : "\u0301";
    return text;
}

class ClipboardMonitorTest : public ::testing::Test, public apptest::ClipboardWorld {
protected:
    ClipboardMonitor& start()
    {
        auto& started = launch();
        started.onNewText = [this](const std::string& text) { newTexts.push_back(text); };
        return started;
    }

    // Another program puts text and an image on the pasteboard, in one change.
    void writeTextAndImage(std::string_view text, const Image& image)
    {
        auto& pasteboard = desktop.pasteboard();
        pasteboard.declareTypes({std::string(platform::PasteboardType::string), std::string(platform::PasteboardType::png)});
        pasteboard.setString(text);
        pasteboard.setData(*imageCoder.encodePNG(image), platform::PasteboardType::png);
    }

    Texts newTexts;
};

TEST_F(ClipboardMonitorTest, TextOnThePasteboardAtLaunchIsNotRecordedButTheNextCopyIs)
{
    writeText("before launch");
    start();
    tick();
    EXPECT_TRUE(store.items().empty());

    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    copy(editor, "after launch");
    tick();
    ASSERT_EQ(historyTexts(), Texts{"after launch"});
    const auto& clip = store.items().front();
    EXPECT_EQ(clip.sourceAppName, "Text Editor");
    EXPECT_EQ(clip.sourceBundleID, "org.gnome.TextEditor");
    EXPECT_EQ(clip.deviceName, "Test Desktop");
    EXPECT_EQ(newTexts, Texts{"after launch"});
}

TEST_F(ClipboardMonitorTest, NothingIsLookedAtUntilTheNextTick)
{
    start();
    writeText("copied");
    desktop.advance(0.49);
    EXPECT_TRUE(store.items().empty());
    desktop.advance(0.01);
    EXPECT_EQ(historyTexts(), Texts{"copied"});
}

TEST_F(ClipboardMonitorTest, MarkedCopiesAreNeverRecordedAndKeepTheOwnWriteMark)
{
    auto& monitor = start();
    for (const auto marker : ClipboardMonitor::markerTypes) {
        monitor.ownWriteChangeCount = 12345;
        auto& pasteboard = desktop.pasteboard();
        pasteboard.declareTypes({std::string(platform::PasteboardType::string), std::string(marker)});
        pasteboard.setString("hunter2");
        pasteboard.setData(Bytes{}, marker);
        tick();
        EXPECT_TRUE(store.items().empty()) << marker;
        EXPECT_EQ(monitor.ownWriteChangeCount, 12345) << marker;
    }
    EXPECT_TRUE(newTexts.empty());
}

TEST_F(ClipboardMonitorTest, CopiesWhileAnExcludedApplicationIsInFrontAreNotRecorded)
{
    start();
    auto vault = openEditor("org.keepassxc.KeePassXC", "KeePassXC");
    copy(vault, "secret");
    tick();
    writeText("written by a background program");
    tick();
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(newTexts.empty());

    exclusions.remove("org.keepassxc.KeePassXC");
    copy(vault, "no longer secret");
    tick();
    EXPECT_EQ(historyTexts(), Texts{"no longer secret"});
}

TEST_F(ClipboardMonitorTest, AnApplicationWithoutBundleIdentifierIsNeverExcluded)
{
    start();
    exclusions.setBundleIDs({""});
    auto app = desktop.launch({.bundleIdentifier = std::nullopt, .name = "Anonymous"});
    desktop.activate(app);
    writeText("copied");
    tick();
    ASSERT_EQ(historyTexts(), Texts{"copied"});
    EXPECT_EQ(store.items().front().sourceAppName, "Anonymous");
    EXPECT_EQ(store.items().front().sourceBundleID, std::nullopt);
}

TEST_F(ClipboardMonitorTest, TextLimitCountsUserPerceivedCharacters)
{
    struct Case {
        const char* what;
        std::string text;
        bool recorded;
    };
    const Case cases[] = {
        {"20,000 letters", std::string(20'000, 'a'), true},
        {"20,001 letters", std::string(20'001, 'a'), false},
        {"20,000 flags of two code points", repeated("🇯🇵", 20'000), true},
        {"20,001 flags", repeated("🇯🇵", 20'001), false},
        {"20,000 letters with a blank around them", " " + std::string(19'998, 'a') + "\n", true},
        // Bytes count too, beside the characters: no real text of 20,000 characters is a
        // megabyte long, while one character of a letter and a megabyte of marks is.
        {"one character of exactly the byte bound", oneCharacterOf(ClipboardMonitor::maxTextBytes), true},
        {"one character a byte over it", oneCharacterOf(ClipboardMonitor::maxTextBytes + 1), false},
    };
    start();
    for (const auto& c : cases) {
        store.clear();
        newTexts.clear();
        // An image beside an overlong text is not tried either.
        writeTextAndImage(c.text, solidImage(2, 2));
        tick();
        EXPECT_EQ(store.items().size(), c.recorded ? 1u : 0u) << c.what;
        EXPECT_EQ(newTexts.size(), c.recorded ? 1u : 0u) << c.what;
    }
}

TEST_F(ClipboardMonitorTest, TextIsRecordedExactlyAsCopied)
{
    start();
    writeText("  indented line\r\nsecond\n");
    tick();
    EXPECT_EQ(historyTexts(), Texts{"  indented line\r\nsecond\n"});
    EXPECT_EQ(newTexts, Texts{"  indented line\r\nsecond\n"});
}

TEST_F(ClipboardMonitorTest, BlankTextWithAnImageRecordsTheImage)
{
    start();
    auto editor = openEditor("org.gnome.Loupe", "Image Viewer");
    writeTextAndImage(" \u3000\n\t", solidImage(3, 2));
    tick();
    ASSERT_EQ(store.items().size(), 1u);
    const auto& clip = store.items().front();
    EXPECT_EQ(clip.kind, ravix::ClipKind::image);
    EXPECT_EQ(clip.text, "画像 3×2");
    EXPECT_EQ(clip.sourceBundleID, "org.gnome.Loupe");
    EXPECT_EQ(clip.deviceName, std::nullopt);
    const auto png = store.imageData(clip);
    ASSERT_TRUE(png);
    EXPECT_EQ(imageCoder.decode(*png), solidImage(3, 2));
    EXPECT_TRUE(newTexts.empty()) << "images never reach the queue";

    store.clear();
    writeText(" \n");
    tick();
    EXPECT_TRUE(store.items().empty()) << "blank text alone records nothing";
}

TEST_F(ClipboardMonitorTest, ImageFromAnyReadableTypeIsStoredAsPng)
{
    start();
    auto& pasteboard = desktop.pasteboard();
    pasteboard.declareTypes({std::string(platform::PasteboardType::tiff)});
    pasteboard.setData(*imageCoder.encodeTIFF(solidImage(4, 4)), platform::PasteboardType::tiff);
    tick();
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(imageCoder.decode(*store.imageData(store.items().front())), solidImage(4, 4));

    store.clear();
    pasteboard.declareTypes({std::string(platform::PasteboardType::png)});
    pasteboard.setData(Bytes{0x89, 'P', 'N', 'G', 0, 1, 2}, platform::PasteboardType::png);
    tick();
    EXPECT_TRUE(store.items().empty()) << "damaged image data";
}

// The pictures of a captured image are made from the decoded copy, so its file is not decoded
// again: the copy comes small, with the digest the clip will carry, before the store has it.
TEST_F(ClipboardMonitorTest, CapturedImageIsHandedOnSmallBeforeItIsAdded)
{
    auto& monitor = start();
    struct Handed {
        std::string hash;
        platform::Size size;
        Image preview;
        std::size_t heldBefore;
    };
    std::vector<Handed> handed;
    monitor.willAddImage = [&](const std::string& hash, platform::Size size, const Image& preview) {
        handed.push_back({hash, size, preview, store.items().size()});
    };
    writeTextAndImage("", solidImage(600, 300));
    tick();
    writeTextAndImage("", solidImage(3, 2));
    tick();

    ASSERT_EQ(store.items().size(), 2u);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].heldBefore, 0u);
    EXPECT_EQ(handed[0].hash, store.items()[1].imageHash);
    EXPECT_EQ(handed[0].size, (platform::Size{600, 300}));
    EXPECT_EQ(handed[0].preview, solidImage(ClipboardMonitor::previewSide, ClipboardMonitor::previewSide / 2));
    EXPECT_EQ(handed[1].hash, store.items()[0].imageHash);
    EXPECT_EQ(handed[1].preview, solidImage(3, 2)) << "a small image as it is";
}

// Hands out PNG data of a chosen length, to put the limit to the test.
class SizedPngCoder final : public platform::ImageCoder {
public:
    std::optional<Image> decode(const Bytes&) const override { return solidImage(1, 1); }
    std::optional<Bytes> encodePNG(const Image&) const override { return Bytes(size, 0x42); }
    std::optional<Bytes> encodeTIFF(const Image&) const override { return std::nullopt; }
    std::size_t size = 0;
};

TEST_F(ClipboardMonitorTest, PngLimitIsTwentyMebibytes)
{
    SizedPngCoder coder;
    launch(&coder);
    for (const auto& [size, recorded] : {std::pair{20'971'520u, true}, std::pair{20'971'521u, false}}) {
        store.clear();
        coder.size = size;
        writeTextAndImage("", solidImage(1, 1));
        tick();
        EXPECT_EQ(store.items().size(), recorded ? 1u : 0u) << size;
    }
}

// Images are decoded and encoded in the background; what the looks found still reaches the
// history in the order the looks were made.
TEST_F(ClipboardMonitorTest, TextCopiedRightAfterAnImageNeverOvertakesIt)
{
    start();
    auto& scheduler = desktop.scheduler();
    scheduler.holdBackgroundWork();
    auto viewer = openEditor("org.gnome.Loupe", "Image Viewer");
    writeTextAndImage("", solidImage(3, 2));
    tick();
    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    copy(editor, "right after");
    tick();
    EXPECT_TRUE(store.items().empty()) << "the text waits for the image";
    EXPECT_TRUE(newTexts.empty());
    EXPECT_EQ(monitor->pendingCaptures(), 2u);

    scheduler.releaseBackgroundWork();
    scheduler.runPending();
    EXPECT_EQ(historyTexts(), (Texts{"right after", "画像 3×2"}));
    EXPECT_EQ(store.items().back().sourceBundleID, "org.gnome.Loupe") << "the application in front at the look";
    EXPECT_EQ(newTexts, Texts{"right after"});
    EXPECT_EQ(monitor->pendingCaptures(), 0u);
}

TEST_F(ClipboardMonitorTest, ImagesFinishedOutOfTurnAreRecordedInTurn)
{
    start();
    auto& scheduler = desktop.scheduler();
    scheduler.holdBackgroundWork();
    writeTextAndImage("", solidImage(1, 1));
    tick();
    writeTextAndImage("", solidImage(2, 2));
    tick();
    scheduler.finishHeldBackgroundWork(1);
    scheduler.runPending();
    EXPECT_TRUE(store.items().empty());
    scheduler.finishHeldBackgroundWork(0);
    scheduler.runPending();
    EXPECT_EQ(historyTexts(), (Texts{"画像 2×2", "画像 1×1"}));
}

TEST_F(ClipboardMonitorTest, UndecodableImageTypeFallsBackToTheNextWhileThePasteboardIsUnchanged)
{
    start();
    auto& pasteboard = desktop.pasteboard();
    const auto offer = [&] {
        pasteboard.declareTypes({std::string(platform::PasteboardType::png), std::string(platform::PasteboardType::tiff)});
        pasteboard.setData(Bytes{0x89, 'P', 'N', 'G', 0, 1, 2}, platform::PasteboardType::png);
        pasteboard.setData(*imageCoder.encodeTIFF(solidImage(2, 1)), platform::PasteboardType::tiff);
    };
    offer();
    tick();
    EXPECT_EQ(historyTexts(), Texts{"画像 2×1"});

    // Changed while the damaged representation was being decoded: that change is looked at
    // on its own, the old one is given up.
    store.clear();
    desktop.scheduler().holdBackgroundWork();
    offer();
    tick();
    writeText("newer");
    desktop.scheduler().releaseBackgroundWork();
    tick();
    EXPECT_EQ(historyTexts(), Texts{"newer"});
}

TEST_F(ClipboardMonitorTest, WorkFinishingAfterTheMonitorIsGoneRecordsNothing)
{
    start();
    desktop.scheduler().holdBackgroundWork();
    writeTextAndImage("", solidImage(2, 2));
    tick();
    monitor.reset();
    desktop.scheduler().releaseBackgroundWork();
    desktop.scheduler().runPending();
    EXPECT_TRUE(store.items().empty());
}

TEST_F(ClipboardMonitorTest, OnlyTheStateAtTheLookIsRecorded)
{
    start();
    writeText("first");
    desktop.advance(0.2);
    writeText("second");
    desktop.advance(0.3);
    EXPECT_EQ(historyTexts(), Texts{"second"});
}

TEST_F(ClipboardMonitorTest, OwnWriteIsRecordedButNotReportedAsNewText)
{
    start();
    writeText("A");
    tick();
    writeText("B");
    tick();
    pasteText(paste(), "A", std::nullopt);
    tick();
    EXPECT_EQ(historyTexts(), (Texts{"A", "B"})) << "the pasted clip moved to the top";
    EXPECT_EQ(newTexts, (Texts{"A", "B"}));
    EXPECT_FALSE(monitor->ownWriteChangeCount);
}

TEST_F(ClipboardMonitorTest, AnotherWriteAfterTheOwnWriteIsReported)
{
    start();
    pasteText(paste(), "ours", std::nullopt);
    writeText("theirs");
    tick();
    EXPECT_EQ(historyTexts(), Texts{"theirs"});
    EXPECT_EQ(newTexts, Texts{"theirs"});
    EXPECT_FALSE(monitor->ownWriteChangeCount) << "consumed by the change that was looked at";
}

// An owner that is slow to hand its contents over: the pasteboard answers the look later.
TEST_F(ClipboardMonitorTest, ContentsThatComeLateAreRecordedInTheOrderOfTheLooks)
{
    start();
    auto& pasteboard = desktop.pasteboard();
    pasteboard.holdReads();
    writeText("first");
    tick();
    writeText("second");
    tick();
    EXPECT_TRUE(store.items().empty());
    EXPECT_EQ(monitor->pendingCaptures(), 2u);

    pasteboard.releaseReads();
    EXPECT_EQ(historyTexts(), (Texts{"second", "first"}));
    EXPECT_EQ(newTexts, (Texts{"first", "second"}));
    EXPECT_EQ(monitor->pendingCaptures(), 0u);
}

TEST_F(ClipboardMonitorTest, AnOwnWriteMadeWhileALookWaitsForItsContentsStaysTheProgramsOwn)
{
    start();
    desktop.pasteboard().holdReads();
    writeText("theirs");
    tick();
    pasteText(paste(), "ours", std::nullopt);
    desktop.pasteboard().releaseReads();
    EXPECT_TRUE(monitor->ownWriteChangeCount) << "the earlier change does not consume the later write's mark";
    tick();
    EXPECT_EQ(historyTexts(), (Texts{"ours", "theirs"}));
    EXPECT_EQ(newTexts, Texts{"theirs"});
}

TEST_F(ClipboardMonitorTest, NoTickAfterTheMonitorIsGone)
{
    start();
    monitor.reset();
    writeText("copied");
    tick();
    EXPECT_TRUE(store.items().empty());
}

}  // namespace
}  // namespace nimbra
