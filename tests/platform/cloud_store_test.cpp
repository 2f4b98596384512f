// The database file across processes and failures: one that cannot be used gives error
// outcomes, never a crash, and loses nothing queued; another process never sees half of a
// change, and one killed in the middle of a send leaves a consistent file behind.

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/support/cloud_devices.h"

namespace {

using namespace platform::cloud;
using cloudtest::Device;
using cloudtest::recordID;
using testsupport::TempFolder;
using cloudtest::textRecord;
using platform::sim::SimScheduler;

const char* const databaseFile = "app.nimbra.Test.sqlite";

// Fetch and send both end in an error with the code, and the queue stays as it was.
void expectUnusable(Device& device, ErrorCode code)
{
    device.queueZone();
    device.queueSave(textRecord("A", "kept"));
    auto fetched = device.fetch();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->code, code);
    EXPECT_FALSE(fetched->localizedDescription.empty());
    auto sent = device.send();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->code, code);
    EXPECT_EQ(device.engine->state().pendingRecordZoneChanges().size(), 1u);
    EXPECT_EQ(device.engine->state().pendingDatabaseChanges().size(), 1u);
    EXPECT_TRUE(device.delegate.eventsOf<Event::SentRecordZoneChanges>().empty());
}

TEST(CloudStore, DamagedDatabaseFileIsAnErrorAndStaysUntouched)
{
    TempFolder folder;
    const std::string garbage(8192, '\x5a');
    std::ofstream(folder.path() / databaseFile, std::ios::binary) << garbage;
    SimScheduler scheduler;
    Device device(scheduler, folder.path());
    expectUnusable(device, ErrorCode::internalError);
    std::ifstream in(folder.path() / databaseFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage);
}

TEST(CloudStore, FolderThatCannotBeUsedIsAnError)
{
    TempFolder temp;
    std::ofstream(temp.path() / "file") << "not a folder";
    SimScheduler scheduler;
    for (const auto& folder : {temp.path() / "file", temp.path() / "file" / "below"}) {
        Device device(scheduler, folder);
        expectUnusable(device, ErrorCode::internalError);
    }
}

TEST(CloudStore, UnreadableFolderIsAnError)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    TempFolder temp;
    const auto folder = temp.path() / "locked";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::none);
    SimScheduler scheduler;
    Device device(scheduler, folder);
    expectUnusable(device, ErrorCode::internalError);
}

TEST(CloudStore, IdentifierThatIsNoFileNameIsABadContainer)
{
    TempFolder folder;
    SimScheduler scheduler;
    for (const char* identifier : {"../escape", "", ".hidden", "a/b"}) {
        auto container = Container::withIdentifier(identifier, scheduler, CloudConfiguration{folder.path()});
        cloudtest::RecordingDelegate delegate;
        SyncEngine engine({container->privateDatabase(), std::nullopt, &delegate});
        std::optional<Error> outcome;
        engine.fetchChanges({}, [&](platform::Result<void, Error> result) { outcome = cloudtest::errorOf(result); });
        scheduler.runPending();
        ASSERT_TRUE(outcome) << identifier;
        EXPECT_EQ(outcome->code, ErrorCode::badContainer);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / "escape.sqlite"));
}

TEST(CloudStore, NewDatabaseIsPrivate)
{
    TempFolder temp;
    const auto folder = temp.path() / "cloud" / "nested";
    SimScheduler scheduler;
    Device device(scheduler, folder);
    using std::filesystem::perms;
    auto mode = [](const std::filesystem::path& path) { return std::filesystem::status(path).permissions() & perms::all; };
    EXPECT_EQ(mode(temp.path() / "cloud"), perms::owner_all);
    EXPECT_EQ(mode(folder), perms::owner_all);
    EXPECT_EQ(mode(folder / databaseFile), perms::owner_read | perms::owner_write);
    EXPECT_EQ(mode(folder / "app.nimbra.Test.assets"), perms::owner_all);
}

// The child saves a zone and three records with assets and is killed inside the commit of
// the second record: after it, the file holds the zone and the first record, whole.
TEST(CloudStore, ProcessKilledMidSendLeavesAConsistentFile)
{
    TempFolder folder;
    TempFolder sources;
    for (const char* name : {"1", "2", "3"})
        std::ofstream(sources.path() / name, std::ios::binary) << "image " << name;

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        SimScheduler scheduler;
        Device device(scheduler, folder.path());
        int commits = 0;
        device.container->privateDatabase()->setBeforeCommitForTesting([&] {
            if (++commits == 3)
                ::kill(::getpid(), SIGKILL);
        });
        device.queueZone();
        for (const char* name : {"1", "2", "3"}) {
            Record record = textRecord(name, std::string("text ") + name);
            record.setValue("image", Asset(sources.path() / name));
            device.queueSave(record);
        }
        device.engine->sendChanges({});
        scheduler.runPending();
        ::_exit(0);  // not killed: the test fails below
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    SimScheduler scheduler;
    Device reader(scheduler, folder.path());
    EXPECT_EQ(reader.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
    ASSERT_EQ(reader.fetch(), std::nullopt);
    auto records = reader.fetchedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].recordID(), recordID("1"));
    EXPECT_EQ(records[0].stringValue("text"), "text 1");
    std::ifstream image(*records[0].assetValue("image")->fileURL(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()), "image 1");

    // The file takes new work as before.
    reader.queueSave(textRecord("2", "again"));
    ASSERT_EQ(reader.send(), std::nullopt);
    EXPECT_EQ(reader.delegate.eventsOf<Event::SentRecordZoneChanges>().back().savedRecords.size(), 1u);
}

// A second process reads while the first is inside a write transaction (held there by the
// commit hook): it sees nothing of that change, then all of it.
TEST(CloudStore, OtherProcessesNeverSeeHalfAChange)
{
    TempFolder folder;
    TempFolder sources;
    std::ofstream(sources.path() / "image", std::ios::binary) << "image bytes";
    {
        SimScheduler scheduler;
        Device setup(scheduler, folder.path());
        setup.queueZone();
        ASSERT_EQ(setup.send(), std::nullopt);
    }  // no connection crosses the fork

    int inside[2];
    int proceed[2];
    ASSERT_EQ(::pipe(inside), 0);
    ASSERT_EQ(::pipe(proceed), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        SimScheduler scheduler;
        Device writer(scheduler, folder.path());
        writer.container->privateDatabase()->setBeforeCommitForTesting([&] {
            char signal = 'w';
            (void)!::write(inside[1], &signal, 1);
            (void)!::read(proceed[0], &signal, 1);
        });
        Record record = textRecord("A", "whole");
        record.setValue("image", Asset(sources.path() / "image"));
        writer.queueSave(record);
        auto error = writer.send();
        const bool saved = !error && writer.delegate.eventsOf<Event::SentRecordZoneChanges>().at(0).savedRecords.size() == 1;
        ::_exit(saved ? 0 : 1);
    }

    char signal = 0;
    ASSERT_EQ(::read(inside[0], &signal, 1), 1);
    SimScheduler scheduler;
    Device reader(scheduler, folder.path());
    ASSERT_EQ(reader.fetch(), std::nullopt);
    EXPECT_TRUE(reader.fetchedRecords().empty());

    ASSERT_EQ(::write(proceed[1], &signal, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_EQ(reader.fetch(), std::nullopt);
    auto records = reader.fetchedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].stringValue("text"), "whole");
    std::ifstream image(*records[0].assetValue("image")->fileURL(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(image), std::istreambuf_iterator<char>()), "image bytes");
    EXPECT_EQ(reader.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
}

}  // namespace
