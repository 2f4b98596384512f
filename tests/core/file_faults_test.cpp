// The store, the sync's files and the settings file on a file system that fails: a full disk,
// a read-only folder, files that cannot be read. Each case runs as a user without the power to
// override permissions (see support/unprivileged_child.h). Nothing may crash or hang, nothing
// outside the data folder is written, and nothing that was on disk is lost.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/support/sync_device.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/sim/sim_scheduler.h"
#include "ravix/cloud_identity.h"
#include "ravix/cloud_sync.h"
#include "ravix/history_store.h"
#include "support/temp_folder.h"
#include "support/unprivileged_child.h"

using namespace ravix;
using testsupport::ChildOutcome;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes png(std::string_view tag)
{
    const std::string content = "\x89PNG\r\n\x1a\n" + std::string(tag) + std::string(2000, 'p');
    return Bytes(content.begin(), content.end());
}

std::vector<std::string> texts(const std::vector<ClipItem>& clips)
{
    std::vector<std::string> result;
    for (const ClipItem& clip : clips)
        result.push_back(clip.text);
    return result;
}

// Takes every free byte, so the next write that needs room fails.
void fillDisk(const fs::path& folder)
{
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// A history of one text and a settings file beside it.
void seed(const fs::path& base, std::string_view text)
{
    HistoryStore store(base);
    store.add(text);
    platform::files::PlistUserDefaults settings(base / "settings.plist");
    settings.setBool("on", true);
}

class FileFaultsTest : public ::testing::Test {
protected:
    fs::path data() const { return folder.path() / "data"; }

    // Runs the case unprivileged; skips where the child cannot be set up.
    void run(const std::function<void()>& body, std::optional<std::size_t> diskBytes = std::nullopt)
    {
        const ChildOutcome outcome = testsupport::runUnprivileged(data(), body, diskBytes);
        if (outcome == ChildOutcome::unavailable)
            GTEST_SKIP() << "no small file system or unprivileged user to be had here";
        EXPECT_EQ(outcome, ChildOutcome::passed);
    }

    testsupport::TempFolder folder;
};

TEST_F(FileFaultsTest, FullDiskLosesNothingAndClearedClipsStayCleared)
{
    run([this] {
        platform::sim::SimScheduler scheduler;
        auto clock = [&scheduler] { return scheduler.now(); };
        const fs::path base = data() / "Ravix";
        {
            HistoryStore store(base, clock);
            for (int i = 0; i < 8; ++i) {
                scheduler.advance(1);
                store.add("clip " + std::to_string(i));
            }
            store.addImage(png("kept"), 1, 1);
            platform::files::PlistUserDefaults settings(data() / "settings.plist");
            settings.setBool("on", true);
        }
        fillDisk(data());
        const std::string before = readFile(base / "history.json");

        HistoryStore store(base, clock);
        ASSERT_EQ(store.items().size(), 9u);
        store.add("no room for this");
        EXPECT_EQ(store.items()[0].text, "no room for this") << "the list in memory stays authoritative";
        EXPECT_EQ(readFile(base / "history.json"), before) << "what was on disk is kept";
        store.addImage(png("no room"), 2, 2);
        EXPECT_EQ(store.items()[0].text, "no room for this") << "an image that cannot be written is not added";

        // A deletion and a clear hold on disk even without room for a temporary file (the
        // disk is filled again: a deleted image frees room).
        const Uuid deleted = store.items()[2].id;
        fillDisk(data());
        store.deleteClip(deleted);
        {
            HistoryStore relaunched(base, clock);
            for (const ClipItem& clip : relaunched.items())
                EXPECT_NE(clip.id, deleted);
            for (const ClipItem& clip : relaunched.items())
                if (auto image = relaunched.imageData(clip)) {
                    EXPECT_EQ(HistoryStore::imageHash(*image), clip.imageHash);
                }
        }
        fillDisk(data());
        store.clear();
        EXPECT_TRUE(HistoryStore(base, clock).items().empty());

        platform::files::PlistUserDefaults settings(data() / "settings.plist");
        settings.setStringArray("excludedBundleIDs", std::vector<std::string>(2000, "com.example.a.long.identifier"));
        EXPECT_EQ(settings.boolForKey("on"), true);
        EXPECT_EQ(platform::files::PlistUserDefaults(data() / "settings.plist").boolForKey("on"), true);
        EXPECT_EQ(testsupport::hiddenFiles(data()), std::vector<std::string>{}) << "no temporary file stays behind";
    }, std::size_t{256} << 10);
}

TEST_F(FileFaultsTest, ReadOnlyFolderKeepsEveryFileAsItWas)
{
    run([this] {
        const fs::path base = data() / "Ravix";
        seed(base, "before");
        writeFile(base / "sync-state.json", "{ damaged");
        const std::string history = readFile(base / "history.json");
        const std::string settingsFile = readFile(base / "settings.plist");
        ASSERT_EQ(::chmod(base.c_str(), 0500), 0);

        {
            platform::sim::SimScheduler scheduler;
            HistoryStore store(base, [&scheduler] { return scheduler.now(); });
            EXPECT_EQ(texts(store.items()), std::vector<std::string>{"before"});
            CloudSync sync(store, scheduler, CloudIdentity::container(scheduler, platform::cloud::CloudConfiguration{data() / "cloud"}));
            scheduler.runPending();
            store.add("after");
            store.addImage(png("x"), 1, 1);
            store.clear();
            sync.syncNow();
            scheduler.runPending();
            platform::files::PlistUserDefaults settings(base / "settings.plist");
            settings.setBool("on", false);
            EXPECT_EQ(settings.boolForKey("on"), false);
        }
        EXPECT_EQ(readFile(base / "history.json"), history);
        EXPECT_EQ(readFile(base / "settings.plist"), settingsFile);
        EXPECT_EQ(readFile(base / "sync-state.json"), "{ damaged");
        ::chmod(base.c_str(), 0700);
    });
}

TEST_F(FileFaultsTest, FilesThatCannotBeReadAreSetAsideWhole)
{
    run([this] {
        const fs::path base = data() / "Ravix";
        seed(base, "a password");
        const std::string history = readFile(base / "history.json");
        const std::string settingsFile = readFile(base / "settings.plist");
        writeFile(base / "sync-state.json", "{}");
        writeFile(base / "sync-records.plist", "bplist00");
        for (const char* name : {"history.json", "settings.plist", "sync-state.json", "sync-records.plist"})
            ASSERT_EQ(::chmod((base / name).c_str(), 0), 0);

        platform::sim::SimScheduler scheduler;
        HistoryStore store(base, [&scheduler] { return scheduler.now(); });
        EXPECT_TRUE(store.items().empty());
        CloudSync sync(store, scheduler, CloudIdentity::container(scheduler, platform::cloud::CloudConfiguration{data() / "cloud"}));
        scheduler.runPending();
        store.add("new");
        sync.syncNow();
        scheduler.runPending();
        platform::files::PlistUserDefaults settings(base / "settings.plist");
        EXPECT_FALSE(settings.hasObject("on"));
        settings.setBool("other", true);

        EXPECT_EQ(texts(*ClipJson::decodeList(readFile(base / "history.json"))), std::vector<std::string>{"new"});
        EXPECT_EQ(readFile(base / "history.json.damaged"), history);
        EXPECT_EQ(readFile(base / "settings.plist.damaged"), settingsFile);
    });
}

}  // namespace
