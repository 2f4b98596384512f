// Two devices, each with its own history and data folder, over one cloud database (an SQLite
// file, then a PostgreSQL server, as two machines would share one): what one
// copies or clears reaches the other in a sync cycle, conflicts settle the same way on both,
// the timer drives the cycle, and a failing database loses nothing.

#include "ravix/cloud_sync.h"

#include <tuple>

#include <gtest/gtest.h>

#include "core/support/sync_device.h"
#include "support/cloud_backends.h"
#include "support/temp_folder.h"
#include "platform/cloud/cloud_error.h"

using namespace ravix;
using namespace testsupport;
using platform::cloud::CloudConfiguration;
using platform::cloud::Error;
using platform::cloud::ErrorCode;
using platform::cloud::PendingDatabaseChange;
using platform::cloud::RecordZone;
using platform::sim::SimScheduler;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string description(ErrorCode code)
{
    return Error(code).localizedDescription;
}

std::set<std::string> names(const ClipItem& clip)
{
    return {clip.id.toString()};
}

class CloudSyncTest : public ::testing::TestWithParam<cloudtest::CloudBackend::Kind> {
protected:
    void SetUp() override
    {
        if (auto why = backend->unavailable())
            GTEST_SKIP() << *why;
    }

    std::unique_ptr<cloudtest::CloudBackend> backend = cloudtest::CloudBackend::make(GetParam());
    SimScheduler scheduler;
    SyncDevice a{scheduler, backend->configuration()};
    SyncDevice b{scheduler, backend->configuration()};
};

INSTANTIATE_TEST_SUITE_P(Engines, CloudSyncTest,
                         ::testing::Values(cloudtest::CloudBackend::Kind::sqlite, cloudtest::CloudBackend::Kind::postgres),
                         [](const auto& info) { return cloudtest::CloudBackend::nameOf(info.param); });

TEST_P(CloudSyncTest, TextCopiedOnOneDeviceAppearsOnTheOther)
{
    a.store().add("hello", {"Editor", "org.example.editor", "desk"});
    const ClipItem copied = a.store().items().at(0);
    a.cycle();
    EXPECT_TRUE(a.pending().empty());
    EXPECT_EQ(a.sync().knownRecordNames(), names(copied));
    EXPECT_EQ(a.sync().lastError(), std::nullopt);

    b.cycle();
    ASSERT_EQ(b.store().items().size(), 1u);
    EXPECT_EQ(b.store().items()[0], copied);
    EXPECT_EQ(b.sync().knownRecordNames(), names(copied));
    // Nothing goes back: a fetched clip is not an upsert.
    EXPECT_TRUE(b.pending().empty());

    // The next launch finds the clip, the cache and the state on disk and has nothing to do.
    b.quit();
    b.launch();
    EXPECT_EQ(b.store().items().at(0), copied);
    EXPECT_TRUE(b.pending().empty());
    EXPECT_TRUE(b.sync().engine().state().pendingDatabaseChanges().empty());
}

TEST_P(CloudSyncTest, ClearingOneHistoryRemovesTheRecordsAndTheClipsOnTheOther)
{
    a.store().add("one");
    scheduler.advance(1);
    a.store().add("two");
    a.cycle();
    b.cycle();
    ASSERT_EQ(b.texts(), (std::vector<std::string>{"two", "one"}));

    a.store().clear();
    a.cycle();
    EXPECT_TRUE(a.sync().systemFields().empty());
    b.cycle();
    EXPECT_TRUE(b.store().items().empty());
    EXPECT_TRUE(b.sync().systemFields().empty());
    EXPECT_TRUE(SystemFieldsFile::read(b.sync().systemFieldsURL()).empty());
    // B's clips went as deletions from elsewhere, so B sends nothing back.
    EXPECT_TRUE(b.pending().empty());
    EXPECT_EQ(a.database().verifyIntegrityForTesting(), std::nullopt);
}

TEST_P(CloudSyncTest, SameTextOnBothDevicesKeepsTheNewerClipUnderItsOwnRecord)
{
    a.store().add("same");
    const ClipItem older = a.store().items().at(0);
    a.cycle();
    scheduler.advance(5);
    b.store().add("same");
    const ClipItem newer = b.store().items().at(0);

    // B fetches A's older record: its own clip wins and A's record is to go.
    b.cycle();
    EXPECT_EQ(b.store().items(), std::vector<ClipItem>{newer});
    // A fetches B's newer record (replacing its own clip) and the deletion of its own.
    a.cycle();
    EXPECT_EQ(a.store().items(), std::vector<ClipItem>{newer});
    EXPECT_EQ(a.sync().knownRecordNames(), names(newer));

    a.cycle();
    b.cycle();
    EXPECT_EQ(a.store().items(), std::vector<ClipItem>{newer});
    EXPECT_EQ(b.store().items(), std::vector<ClipItem>{newer});
    EXPECT_EQ(b.sync().knownRecordNames(), names(newer));
    EXPECT_TRUE(a.pending().empty());
    EXPECT_TRUE(b.pending().empty());
    EXPECT_EQ(readFile(a.store().fileURL()).find(older.id.toString()), std::string::npos);
}

TEST_P(CloudSyncTest, ImageClipTravelsWithItsPngAndGetsItsFileOnTheOtherDevice)
{
    const std::string pngText = "\x89PNG\r\n\x1a\n-picture-bytes-";
    const Bytes png(pngText.begin(), pngText.end());
    a.store().addImage(png, 2, 3, {"Paint", "org.example.paint"});
    const ClipItem sent = a.store().items().at(0);
    a.cycle();
    b.cycle();

    ASSERT_EQ(b.store().items().size(), 1u);
    const ClipItem& received = b.store().items()[0];
    EXPECT_EQ(received.id, sent.id);
    EXPECT_EQ(received.kind, ClipKind::image);
    EXPECT_EQ(received.text, "画像 2×3");
    EXPECT_EQ(received.imageHash, sent.imageHash);
    EXPECT_EQ(received.imageFile, sent.imageHash->substr(0, 16) + ".png");
    EXPECT_EQ(b.store().imageData(received), png);
    EXPECT_EQ(readFile(b.store().imagesDir() / *received.imageFile), pngText);
}

TEST_P(CloudSyncTest, StartSyncsAtOnceAndThenEveryInterval)
{
    int outcomes = 0;
    a.sync().onStatusChange = [&] { ++outcomes; };
    a.sync().start(60);
    EXPECT_EQ(outcomes, 0);  // after start returns, not inside it
    scheduler.runPending();
    EXPECT_EQ(outcomes, 1);

    a.store().add("from the timer");
    scheduler.advance(59);
    EXPECT_EQ(outcomes, 1);
    scheduler.advance(1);
    EXPECT_EQ(outcomes, 2);
    b.cycle();
    EXPECT_EQ(b.texts(), std::vector<std::string>{"from the timer"});

    // A second start replaces the timer and syncs at once again.
    scheduler.advance(30);
    a.sync().start(60);
    scheduler.runPending();
    EXPECT_EQ(outcomes, 3);
    scheduler.advance(30);  // where the first timer would have fired
    EXPECT_EQ(outcomes, 3);
    scheduler.advance(30);
    EXPECT_EQ(outcomes, 4);
}

TEST_P(CloudSyncTest, FailingDatabaseLosesNothingAndTheNextGoodCycleSendsWhatIsPending)
{
    a.store().add("one");
    a.cycle();
    scheduler.advance(1);
    a.store().add("two");
    scheduler.advance(CloudSync::stateSaveQuietPeriod);
    // The history and the cache stay as they were; the state may take new change tokens
    // from a fetch that went through, but keeps the queue.
    const auto snapshot = [&] {
        auto state = platform::cloud::SyncEngineState::Serialization::decode(readFile(a.sync().stateURL()));
        return std::make_tuple(readFile(a.store().fileURL()), readFile(a.sync().systemFieldsURL()),
                               state ? platform::cloud::SyncEngineState(state).pendingRecordZoneChanges()
                                     : std::vector<platform::cloud::PendingRecordZoneChange>{});
    };
    const auto before = snapshot();
    const auto pendingBefore = a.pending();
    ASSERT_EQ(pendingBefore.size(), 1u);
    ASSERT_EQ(std::get<2>(before), pendingBefore);

    std::vector<std::optional<std::string>> reported;
    a.sync().onStatusChange = [&] { reported.push_back(a.sync().lastError()); };
    const auto failing = std::vector<std::pair<std::function<void()>, ErrorCode>>{
        {[&] { a.faults().failNextFetch(ErrorCode::internalError); }, ErrorCode::internalError},
        {[&] { a.faults().failNextSend(ErrorCode::internalError); }, ErrorCode::internalError},
        {[&] { a.faults().setUnreachable(true); }, ErrorCode::networkUnavailable},
    };
    for (const auto& [fail, code] : failing) {
        reported.clear();
        fail();
        a.cycle();
        EXPECT_EQ(reported, (std::vector<std::optional<std::string>>{description(code)}));
        EXPECT_EQ(a.texts(), (std::vector<std::string>{"two", "one"}));
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(a.pending(), pendingBefore);
    }
    a.faults().setUnreachable(false);
    b.cycle();
    EXPECT_EQ(b.texts(), std::vector<std::string>{"one"});

    // Across a restart as well: the queue comes back from "sync-state.json", and the clip
    // the server has never confirmed is queued once more.
    a.quit();
    a.launch();
    EXPECT_EQ(a.pending(), (std::vector{pendingBefore.at(0), pendingBefore.at(0)}));
    reported.clear();
    a.sync().onStatusChange = [&] { reported.push_back(a.sync().lastError()); };
    a.cycle();
    EXPECT_EQ(reported, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_TRUE(a.pending().empty());
    b.cycle();
    EXPECT_EQ(b.texts(), (std::vector<std::string>{"two", "one"}));
}

TEST_P(CloudSyncTest, SignOutEmptiesTheCacheFileAndLeavesTheHistory)
{
    a.store().add("one");
    scheduler.advance(1);
    a.store().add("two");
    a.cycle();
    ASSERT_EQ(a.sync().systemFields().size(), 2u);
    const std::string history = readFile(a.store().fileURL());

    a.container().setConfigurationForTesting(CloudConfiguration{});
    a.cycle();
    EXPECT_TRUE(a.sync().systemFields().empty());
    const std::string onDisk = readFile(a.sync().systemFieldsURL());
    EXPECT_EQ(SystemFieldsFile::decode(Bytes(onDisk.begin(), onDisk.end())), SystemFieldsCache{});
    EXPECT_EQ(readFile(a.store().fileURL()), history);
    EXPECT_EQ(a.sync().lastError(), description(ErrorCode::notAuthenticated));

    // Signed in again, the next launch uploads every clip; the server already has them, and
    // the conflicts settle on the same clips.
    a.quit();
    a.launch();
    EXPECT_EQ(a.pending().size(), 2u);
    a.cycle();
    a.cycle();
    EXPECT_EQ(a.texts(), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(a.sync().systemFields().size(), 2u);
    EXPECT_TRUE(a.pending().empty());
    EXPECT_EQ(a.sync().lastError(), std::nullopt);
}

TEST_P(CloudSyncTest, QuotaExceededSetsLastErrorOnceForThatSave)
{
    a.cycle();  // the zone exists
    a.store().add("big");
    const Uuid id = a.store().items().at(0).id;
    a.faults().failNextSave(CloudSync::recordID(id), ErrorCode::quotaExceeded);
    std::vector<std::optional<std::string>> reported;
    a.sync().onStatusChange = [&] { reported.push_back(a.sync().lastError()); };
    a.cycle();
    // The save's failure, then the outcome of the cycle, whose fetch and send went through.
    EXPECT_EQ(reported, (std::vector<std::optional<std::string>>{description(ErrorCode::quotaExceeded), std::nullopt}));
    EXPECT_TRUE(a.pending().empty());
    EXPECT_TRUE(a.sync().systemFields().empty());
}

TEST_P(CloudSyncTest, TransientSaveFailuresStayWithTheEngine)
{
    a.cycle();
    a.store().add("later");
    const Uuid id = a.store().items().at(0).id;
    a.faults().failNextSave(CloudSync::recordID(id), ErrorCode::zoneBusy);
    int calls = 0;
    a.sync().onStatusChange = [&] { ++calls; };
    a.cycle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a.pending(), std::vector{pendingSave(id)});
    a.cycle();
    EXPECT_TRUE(a.pending().empty());
    b.cycle();
    EXPECT_EQ(b.texts(), std::vector<std::string>{"later"});
}

TEST_P(CloudSyncTest, ConflictWithANewerLocalClipSendsItAgainOnTopOfTheServersVersion)
{
    a.store().add("x");
    const Uuid id = a.store().items().at(0).id;
    a.cycle();
    const auto serverFields = a.sync().systemFields().at(id.toString());

    scheduler.advance(10);
    a.faults().failNextSave(CloudSync::recordID(id), ErrorCode::serverRecordChanged);
    a.store().add("x");  // copied again: newer than the server's version
    a.cycle();
    EXPECT_EQ(a.pending(), std::vector{pendingSave(id)});
    EXPECT_EQ(a.sync().systemFields().at(id.toString()), serverFields);
    EXPECT_EQ(a.store().items().at(0).date, scheduler.now());

    a.cycle();
    EXPECT_TRUE(a.pending().empty());
    b.cycle();
    ASSERT_EQ(b.store().items().size(), 1u);
    EXPECT_EQ(b.store().items()[0].date, a.store().items()[0].date);
}

TEST_P(CloudSyncTest, ConflictWithEqualDatesTakesTheServersVersion)
{
    a.store().add("x", {"Editor"});
    ClipItem clip = a.store().items().at(0);
    a.cycle();

    // The local clip differs from the server's without being newer.
    clip.sourceAppName = "Changed here";
    a.store().applyRemote(clip, std::nullopt);
    a.faults().failNextSave(CloudSync::recordID(clip.id), ErrorCode::serverRecordChanged);
    a.sync().enqueueSaves({clip.id});
    a.cycle();
    EXPECT_EQ(a.store().items().at(0).sourceAppName, "Editor");
    EXPECT_TRUE(a.pending().empty());
}

TEST_P(CloudSyncTest, MissingZoneQueuesTheZoneAndTheSaveAndKeepsTheCache)
{
    a.store().add("x");
    const Uuid id = a.store().items().at(0).id;
    a.cycle();
    const auto cached = a.sync().systemFields();

    scheduler.advance(1);
    a.faults().failNextSave(CloudSync::recordID(id), ErrorCode::zoneNotFound);
    a.store().add("x");
    a.cycle();
    EXPECT_EQ(a.sync().engine().state().pendingDatabaseChanges(),
              std::vector{PendingDatabaseChange::saveZone(RecordZone{CloudSync::zoneID()})});
    EXPECT_EQ(a.pending(), std::vector{pendingSave(id)});
    EXPECT_EQ(a.sync().systemFields(), cached);

    a.cycle();
    EXPECT_TRUE(a.pending().empty());
    EXPECT_TRUE(a.sync().engine().state().pendingDatabaseChanges().empty());
    EXPECT_EQ(a.sync().lastError(), std::nullopt);
}

TEST_P(CloudSyncTest, RecordGoneFromTheServerIsSentAfresh)
{
    a.store().add("y");
    const Uuid id = a.store().items().at(0).id;
    a.cycle();
    a.faults().failNextSave(CloudSync::recordID(id), ErrorCode::unknownItem);
    scheduler.advance(1);
    a.store().add("y");
    a.cycle();
    EXPECT_FALSE(a.sync().systemFields().contains(id.toString()));
    EXPECT_EQ(a.pending(), std::vector{pendingSave(id)});

    // Sent without system fields, the save meets the server's record, which is older than
    // the local clip: it goes again on top of it, and then through.
    a.cycle();
    EXPECT_EQ(a.pending(), std::vector{pendingSave(id)});
    a.cycle();
    EXPECT_TRUE(a.pending().empty());
    EXPECT_EQ(a.sync().lastError(), std::nullopt);
    b.cycle();
    ASSERT_EQ(b.store().items().size(), 1u);
    EXPECT_EQ(b.store().items()[0].date, a.store().items()[0].date);
}

}  // namespace
