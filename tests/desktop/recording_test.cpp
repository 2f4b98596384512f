// The program's recording and pasting side over the Linux backend, with a real program as
// the other application: what it copies is recorded under its desktop entry, what it marks
// as a secret or copies while excluded is not, and clips paste into its field.

#include <chrono>
#include <random>

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "desktop/support/monitor_on_the_desktop.h"
#include "logic/own_event_marker.h"
#include "logic/paste_actions.h"
#include "logic/paste_queue.h"
#include "platform/contract/linux_backend.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/qt/image_codec.h"
#include "platform/qt/toolkit_image_coder.h"
#include "platform/files/private_files.h"
#include "ravix/history_store.h"
#include "support/temp_folder.h"

using namespace platform;

namespace {

class DesktopRecording : public testsupport::MonitorOnTheDesktop {
protected:
    nimbra::PasteFacilities paste()
    {
        auto& desktop = backend->desktop();
        return {desktop.pasteboard(), desktop.workspace(), desktop.keyEvents(), desktop.scheduler(), desktop.sound(),
                coder, [this] { nimbra::markOwnPasteboardWrite(*monitor); }};
    }

    // Lets the monitor take in what changed.
    bool recordedCount(std::size_t count)
    {
        return backend->waitUntil([&] { return store->items().size() == count; });
    }
};

TEST_F(DesktopRecording, ACopyInAnotherProgramIsRecordedUnderItsDesktopEntry)
{
    const Pid notes = backend->launchPeer("org.example.Notes", {{}});
    backend->clickPeerField(notes, 0);
    backend->peerCopies(notes, "コピーした文章");

    ASSERT_TRUE(recordedCount(1));
    const auto& clip = store->items().front();
    EXPECT_EQ(clip.text, "コピーした文章");
    EXPECT_EQ(clip.sourceBundleID, "org.example.Notes");
    EXPECT_EQ(clip.sourceAppName, contract::LinuxBackend::peerName("org.example.Notes"));
}

// The X server tells of the new owner and the monitor looks then: no timer wakes the program
// between the copy and the clip in the history.
TEST_F(DesktopRecording, ACopyIsRecordedAtTheOwnerChangeWithNoTimerFiring)
{
    const Pid notes = backend->launchPeer("org.example.Notes", {{}});
    backend->clickPeerField(notes, 0);
    for (const std::string text : {"first copy", "second copy"}) {
        const auto firings = backend->desktop().timerFiringsForTesting();
        backend->peerCopies(notes, text);
        ASSERT_TRUE(backend->waitUntil([&] { return !store->items().empty() && store->items().front().text == text; }))
            << text;
        EXPECT_EQ(backend->desktop().timerFiringsForTesting(), firings) << text;
    }
    EXPECT_EQ(store->items().size(), 2u);
    EXPECT_EQ(monitor->pendingCaptures(), 0u);
}

// Another program takes the clipboard over while the program's own paste is on its way: the
// program's write is still its own (recorded, not fed to the queue), and the other program's
// text is another program's (recorded and fed), whether the two changes were told apart or
// together.
TEST_F(DesktopRecording, AnOwnerChangeDuringAPasteKeepsTheOwnWriteRule)
{
    const Pid source = backend->launchPeer("org.example.Source", {{}});
    const Pid editor = backend->launchPeer("org.example.Editor", {{.value = "Dear "}});
    std::vector<std::string> fed;
    monitor->onNewText = [&](const std::string& text) { fed.push_back(text); };
    backend->clickPeerField(editor, 0);
    const auto target = backend->desktop().workspace().frontmostApplication();
    ASSERT_TRUE(target.has_value());

    nimbra::pasteText(paste(), "佐藤様", target);
    backend->peerCopies(source, "taken over");

    ASSERT_TRUE(backend->waitUntil([&] { return !store->items().empty() && store->items().front().text == "taken over"; }));
    EXPECT_EQ(fed, std::vector<std::string>{"taken over"});
    EXPECT_EQ(monitor->ownWriteChangeCount, std::nullopt);
    for (const auto& clip : store->items())
        EXPECT_TRUE(clip.text == "taken over" || clip.text == "佐藤様") << clip.text;
    // The keystroke pastes whichever text held the clipboard when it landed.
    EXPECT_TRUE(backend->waitUntil([&] {
        const auto value = backend->peerFieldValue(editor, 0);
        return value == "Dear 佐藤様" || value == "Dear taken over";
    })) << backend->peerFieldValue(editor, 0).value_or("");

    // Together: the other program takes over before the main loop runs again after the
    // write, so one look sees the count past the program's own write.
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xclip.isEmpty())
        GTEST_SKIP() << "xclip is not installed (tools/bootstrap installs it)";
    const auto file = folder.path() / "other.txt";
    ASSERT_TRUE(files::PrivateFiles::writeAtomically(file, std::string_view("taken over again")).ok());
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    const auto ownerNow = [&] {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 9, "CLIPBOARD"), nullptr), &std::free);
        const xcb_atom_t clipboard = atom ? atom->atom : xcb_atom_t(XCB_NONE);
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, clipboard), nullptr), &std::free);
        return reply ? reply->owner : xcb_window_t(XCB_NONE);
    };
    nimbra::pasteText(paste(), "ours again", target);
    const xcb_window_t ours = ownerNow();
    QProcess owner;
    owner.start(xclip, {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-i"), QString::fromStdString(file.string())});
    ASSERT_TRUE(owner.waitForStarted(5000));
    // Asked of the X server directly: this process's main loop must not run meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ownerNow() == ours && std::chrono::steady_clock::now() < deadline) {
    }
    xcb_disconnect(x);
    ASSERT_TRUE(backend->waitUntil(
        [&] { return !store->items().empty() && store->items().front().text == "taken over again"; }));
    EXPECT_EQ(fed, (std::vector<std::string>{"taken over", "taken over again"}));
    EXPECT_EQ(monitor->ownWriteChangeCount, std::nullopt);
    owner.kill();
    owner.waitForFinished(5000);
}

TEST_F(DesktopRecording, SecretsAndCopiesInExcludedProgramsAreNotRecorded)
{
    const Pid vault = backend->launchPeer("org.example.Vault", {{}});
    const Pid notes = backend->launchPeer("org.example.Notes", {{}});
    backend->clickPeerField(vault, 0);
    backend->peerCopies(vault, "hunter2", /*secret=*/true);
    EXPECT_TRUE(backend->desktop().pasteboard().types().size() >= 2);

    exclusions->add("org.example.Notes");
    backend->clickPeerField(notes, 0);
    backend->peerCopies(notes, "private note");
    monitor->check();  // while the program is still excluded, whenever the poll comes
    // A later copy elsewhere is recorded, so the monitor did look at both before it.
    exclusions->remove("org.example.Notes");
    backend->clickPeerField(vault, 0);
    backend->peerCopies(vault, "an ordinary text");

    ASSERT_TRUE(recordedCount(1));
    EXPECT_EQ(store->items().front().text, "an ordinary text");
}

TEST_F(DesktopRecording, ALargeImageFromAnotherProgramComesOverWhole)
{
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xclip.isEmpty())
        GTEST_SKIP() << "xclip is not installed (tools/bootstrap installs it)";
    // Noise compresses badly: a PNG of megabytes, which its owner hands over in increments.
    Image image{1200, 1000, std::vector<std::uint8_t>(std::size_t(1200) * 1000 * 4)};
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.rgba.size(); ++i)
        image.rgba[i] = i % 4 == 3 ? 255 : std::uint8_t(random());
    const auto png = ImageCodec::encodePNG(image);
    ASSERT_TRUE(png && png->size() > (std::size_t{3} << 20));
    const auto file = folder.path() / "copied.png";
    ASSERT_TRUE(files::PrivateFiles::writeAtomically(file, *png).ok());

    QProcess owner;
    owner.start(xclip, {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"),
                        QString::fromStdString(file.string())});
    ASSERT_TRUE(owner.waitForStarted(5000));

    ASSERT_TRUE(backend->waitUntil([&] { return store->items().size() == 1; }));
    const auto& clip = store->items().front();
    EXPECT_EQ(clip.text, "画像 1200×1000");
    const auto stored = store->imageData(clip);
    ASSERT_TRUE(stored);
    EXPECT_EQ(ImageCodec::decode(*stored), image);
    EXPECT_TRUE(*stored == *png) << "decoded and encoded as the increments came, to the same bytes";
    owner.kill();
    owner.waitForFinished(5000);
}

// Texts as other programs offer them: under the X text targets (STRING is Latin-1) or a
// MIME type, and, when large, in increments.
TEST_F(DesktopRecording, TextsComeOverFromEveryKindOfOffer)
{
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xclip.isEmpty())
        GTEST_SKIP() << "xclip is not installed (tools/bootstrap installs it)";
    std::string large;
    while (large.size() < (std::size_t{6} << 20))
        large += "大きなテキストの一行 " + std::to_string(large.size()) + "\n";
    const struct {
        const char* target;
        std::string offered;
        std::string read;
    } cases[] = {
        {"UTF8_STRING", "日本語のテキスト", "日本語のテキスト"},
        {"STRING", "caf\xe9 cr\xe8me", "café crème"},
        {"text/plain;charset=utf-8", "ü and 漢字", "ü and 漢字"},
        {"UTF8_STRING", large, large},
    };
    // The pasteboard's reads alone: the monitor, which gives up on the large text at once
    // (longer than it records), would leave the owner in the middle of a transfer.
    monitor.reset();
    auto& pasteboard = backend->desktop().pasteboard();
    for (const auto& offer : cases) {
        SCOPED_TRACE(offer.target);
        const auto file = folder.path() / "offered.txt";
        ASSERT_TRUE(files::PrivateFiles::writeAtomically(file, std::string_view(offer.offered)).ok());
        QProcess owner;
        owner.start(xclip, {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                            QStringLiteral("-t"), QString::fromLatin1(offer.target), QStringLiteral("-i"),
                            QString::fromStdString(file.string())});
        ASSERT_TRUE(owner.waitForStarted(5000));
        // As the monitor does: a look after the owner changed (the previous owner's going
        // away is a change too, so the look may come before the new owner's offer).
        EXPECT_TRUE(backend->waitUntil([&] {
            pasteboard.changeCount();
            return pasteboard.string() == offer.read;
        }));
        const auto types = pasteboard.types();
        EXPECT_NE(std::find(types.begin(), types.end(), PasteboardType::string), types.end());
        owner.kill();
        owner.waitForFinished(5000);
    }
}

TEST_F(DesktopRecording, APickedClipPastesIntoTheProgramWithControlV)
{
    const Pid editor = backend->launchPeer("org.example.Editor", {{.value = "Dear "}});
    backend->clickPeerField(editor, 0);
    const auto target = backend->desktop().workspace().frontmostApplication();
    ASSERT_TRUE(target.has_value());

    nimbra::pasteText(paste(), "佐藤様", target);
    EXPECT_TRUE(backend->waitUntil([&] { return backend->peerFieldValue(editor, 0) == "Dear 佐藤様"; }))
        << backend->peerFieldValue(editor, 0).value_or("");
    // The program's own write is recorded, once.
    ASSERT_TRUE(recordedCount(1));
    EXPECT_EQ(store->items().front().text, "佐藤様");
}

// The queue's write happens while the user's Control-V waits in the tap, and the key then
// goes on to the form, which asks for the clipboard: it must get the queued text, in order,
// and the last press, with the queue empty, pastes what the clipboard still holds.
TEST_F(DesktopRecording, TheQueuePastesInCopyOrderWithTheUsersControlV)
{
    const Pid source = backend->launchPeer("org.example.Source", {{}});
    const Pid form = backend->launchPeer("org.example.Form", {{}});
    nimbra::PasteQueue queue;
    queue.start();
    monitor->onNewText = [&](const std::string& text) { queue.enqueue(text); };
    auto& pasteboard = backend->desktop().pasteboard();
    // The key interceptor's part: before the user's Control-V reaches the form, the oldest
    // queued text goes onto the clipboard.
    auto tap = backend->desktop().keyEvents().createKeyDownTap(
        {{KeyCodes::v, EventFlags::command}}, [&](TapEventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
            if (type != TapEventType::keyDown || event.userData == nimbra::ownEventMarker || event.isAutorepeat)
                return event;
            monitor->check();
            if (auto text = queue.dequeue()) {
                pasteboard.clearContents();
                pasteboard.setString(*text);
                nimbra::markOwnPasteboardWrite(*monitor);
            }
            return event;
        });
    ASSERT_TRUE(tap.has_value());

    backend->clickPeerField(source, 0);
    backend->peerCopies(source, "one,");
    ASSERT_TRUE(backend->waitUntil([&] { return queue.items().size() == 1; }));
    backend->peerCopies(source, "two,");
    ASSERT_TRUE(backend->waitUntil([&] { return queue.items().size() == 2; }));
    backend->clickPeerField(form, 0);
    for (int i = 0; i < 3; ++i)
        backend->pressKey(KeyCodes::v, EventFlags::command);

    EXPECT_EQ(backend->peerFieldValue(form, 0), "one,two,two,");
    EXPECT_TRUE(queue.items().empty());
    EXPECT_TRUE(queue.isActive());
}

}  // namespace
