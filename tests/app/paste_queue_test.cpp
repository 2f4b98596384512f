#include "logic/paste_queue.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logic/key_interceptor.h"
#include "support/clipboard_world.h"

namespace nimbra {
namespace {

namespace EventFlags = platform::EventFlags;
namespace KeyCodes = platform::KeyCodes;
using Texts = std::vector<std::string>;

TEST(PasteQueueModelTest, ChangesFireOnceAndTheQueueIsEmptyWhileOff)
{
    PasteQueue queue;
    int changes = 0;
    queue.onChange = [&] { ++changes; };

    queue.enqueue("ignored while off");
    EXPECT_EQ(queue.dequeue(), std::nullopt);
    EXPECT_EQ(changes, 0);

    queue.start();
    EXPECT_EQ(changes, 1);
    queue.enqueue("A");
    queue.enqueue("A");
    EXPECT_EQ(queue.items(), (Texts{"A", "A"})) << "the same text twice is queued twice";
    EXPECT_EQ(queue.dequeue(), "A");
    EXPECT_EQ(changes, 4);

    queue.stop();
    EXPECT_FALSE(queue.isActive());
    EXPECT_TRUE(queue.items().empty()) << "turning the queue off discards what it held";
    EXPECT_EQ(changes, 5);

    queue.start();
    EXPECT_TRUE(queue.items().empty());
    EXPECT_EQ(queue.dequeue(), std::nullopt);
    EXPECT_EQ(changes, 6) << "an empty dequeue fires nothing";
}

// The program with its queue wired as at launch: the monitor feeds it, and the key
// interceptor runs willPaste for each Command-V the user types.
class PasteQueueTest : public ::testing::Test, public apptest::ClipboardWorld {
protected:
    PasteQueueTest()
    {
        launch();
        monitor->onNewText = [this](const std::string& text) { newTextCopied(queue, text); };
        interceptor.willPaste = [this] { willPaste(queue, *monitor); };
        interceptor.start();
    }

    void commandV() { desktop.pressKey(KeyCodes::v, EventFlags::command); }

    PasteQueue queue;
    KeyInterceptor interceptor{desktop.keyEvents()};
};

TEST_F(PasteQueueTest, CopiesArePastedInOrderAndTheLastOneStays)
{
    queue.start();
    auto source = openEditor("org.gnome.TextEditor", "Text Editor");
    for (const auto* text : {"A", "B", "C"}) {
        copy(source, text);
        tick();
    }
    EXPECT_EQ(queue.items(), (Texts{"A", "B", "C"}));

    auto target = openEditor("org.gnome.gedit", "gedit");
    for (int i = 0; i < 3; ++i)
        commandV();
    EXPECT_EQ(target.field.value(), "ABC");

    commandV();
    EXPECT_EQ(target.field.value(), "ABCC") << "the pasteboard still holds the last text";
    EXPECT_TRUE(queue.isActive());
    EXPECT_TRUE(queue.items().empty());

    tick();
    EXPECT_EQ(historyTexts(), (Texts{"C", "B", "A"})) << "the queue's own writes are recorded, not queued";
    EXPECT_TRUE(queue.items().empty());
}

TEST_F(PasteQueueTest, CopyAndPasteWithinOneHalfSecondPastesTheCopyAtOnce)
{
    queue.start();
    auto source = openEditor("org.gnome.TextEditor", "Text Editor");
    copy(source, "just copied");
    auto target = openEditor("org.gnome.gedit", "gedit");
    commandV();
    EXPECT_EQ(target.field.value(), "just copied");
    EXPECT_TRUE(queue.items().empty());
    EXPECT_EQ(historyTexts(), Texts{"just copied"});
}

TEST_F(PasteQueueTest, QueueOffLeavesCommandVAlone)
{
    auto source = openEditor("org.gnome.TextEditor", "Text Editor");
    copy(source, "copied while off");
    tick();
    queue.start();
    EXPECT_TRUE(queue.items().empty()) << "switching on starts empty";

    auto target = openEditor("org.gnome.gedit", "gedit");
    commandV();
    EXPECT_EQ(target.field.value(), "copied while off");
    EXPECT_TRUE(queue.isActive());
}

TEST_F(PasteQueueTest, PastingAClipWhileTheQueueIsOnDoesNotQueueIt)
{
    queue.start();
    auto editor = openEditor("org.gnome.TextEditor", "Text Editor");
    store.add("older clip");
    store.add("newer clip");
    pasteText(paste(), "older clip", std::nullopt);
    desktop.advance(pasteDelay);
    EXPECT_EQ(editor.field.value(), "older clip") << "the program's own keystroke skips the queue";
    tick();
    EXPECT_EQ(historyTexts().front(), "older clip");
    EXPECT_TRUE(queue.items().empty());
}

TEST_F(PasteQueueTest, ImagesAndMarkedCopiesNeverEnterTheQueue)
{
    queue.start();
    auto& pasteboard = desktop.pasteboard();
    pasteboard.declareTypes({std::string(platform::PasteboardType::png)});
    pasteboard.setData(*imageCoder.encodePNG(apptest::solidImage(2, 2)), platform::PasteboardType::png);
    tick();
    pasteboard.declareTypes({std::string(platform::PasteboardType::string), "org.nspasteboard.ConcealedType"});
    pasteboard.setString("secret");
    tick();
    EXPECT_EQ(store.items().size(), 1u);
    EXPECT_TRUE(queue.items().empty());
}

}  // namespace
}  // namespace nimbra
