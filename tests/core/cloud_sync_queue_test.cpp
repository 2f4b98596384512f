// What a launch queues, from the history and the two sync files as it finds them, and the
// records the sync builds for pending saves.

#include "ravix/cloud_sync.h"

#include <gtest/gtest.h>

#include "core/support/sync_device.h"
#include "support/temp_folder.h"
#include "ravix/cloud_identity.h"

using namespace ravix;
using namespace testsupport;
using platform::cloud::PendingDatabaseChange;
using platform::cloud::PendingRecordZoneChange;
using platform::cloud::Record;
using platform::cloud::RecordID;
using platform::cloud::RecordZone;
using platform::sim::SimScheduler;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<PendingDatabaseChange> zoneCreation = {
    PendingDatabaseChange::saveZone(RecordZone{CloudSync::zoneID()})};

class CloudSyncQueueTest : public ::testing::Test {
protected:
    TempFolder cloud;
    SimScheduler scheduler;
    SyncDevice device{scheduler, cloud.path()};

    // Three clips, newest first, known to the server.
    std::vector<Uuid> uploadThree()
    {
        for (const char* text : {"one", "two", "three"}) {
            device.store().add(text);
            scheduler.advance(1);
        }
        device.cycle();
        std::vector<Uuid> ids;
        for (const ClipItem& clip : device.store().items())
            ids.push_back(clip.id);
        return ids;
    }

    const std::vector<PendingDatabaseChange>& pendingZones()
    {
        return device.sync().engine().state().pendingDatabaseChanges();
    }
};

TEST_F(CloudSyncQueueTest, FirstRunQueuesTheZoneAndThenEveryClipNewestFirst)
{
    // An empty history on a first run: only the zone.
    EXPECT_EQ(pendingZones(), zoneCreation);
    EXPECT_TRUE(device.pending().empty());

    const auto ids = uploadThree();
    device.quit();
    std::filesystem::remove(device.dataFolder() / "sync-state.json");
    std::filesystem::remove(device.dataFolder() / "sync-records.plist");
    device.launch();
    EXPECT_EQ(pendingZones(), zoneCreation);
    EXPECT_EQ(device.pending(), (std::vector{pendingSave(ids[0]), pendingSave(ids[1]), pendingSave(ids[2])}));
}

TEST_F(CloudSyncQueueTest, DamagedFilesBehaveAsAFirstUploadOrAFirstRun)
{
    const auto ids = uploadThree();
    const std::vector<std::string> history = device.texts();

    // A damaged cache: every clip is uploaded again; the state is fine, so no zone.
    device.quit();
    writeFile(device.dataFolder() / "sync-records.plist", "bplist00 not really");
    device.launch();
    EXPECT_TRUE(device.sync().systemFields().empty());
    EXPECT_TRUE(pendingZones().empty());
    EXPECT_EQ(device.pending(), (std::vector{pendingSave(ids[0]), pendingSave(ids[1]), pendingSave(ids[2])}));
    device.cycle();
    device.cycle();
    EXPECT_EQ(device.texts(), history);
    EXPECT_EQ(device.sync().systemFields().size(), 3u);
    EXPECT_TRUE(device.pending().empty());
    EXPECT_EQ(device.sync().lastError(), std::nullopt);

    // A damaged state: a first run, which creates the zone again; the cache still knows
    // every clip.
    device.quit();
    writeFile(device.dataFolder() / "sync-state.json", "{\"version\":");
    device.launch();
    EXPECT_EQ(pendingZones(), zoneCreation);
    EXPECT_TRUE(device.pending().empty());
    device.cycle();
    EXPECT_TRUE(pendingZones().empty());
    EXPECT_EQ(device.texts(), history);
    EXPECT_EQ(device.sync().lastError(), std::nullopt);
}

TEST_F(CloudSyncQueueTest, CachedRecordWhoseClipIsGoneIsDeletedOnceAndOddNamesNever)
{
    const auto ids = uploadThree();
    device.quit();
    SystemFieldsCache cache = SystemFieldsFile::read(device.dataFolder() / "sync-records.plist");
    ASSERT_EQ(cache.size(), 3u);
    const Uuid gone = Uuid::random();
    cache[gone.toString()] = Bytes{1};
    cache["not-a-uuid"] = Bytes{2};
    ASSERT_TRUE(SystemFieldsFile::write(device.dataFolder() / "sync-records.plist", cache).ok());

    device.launch();
    EXPECT_EQ(device.pending(), std::vector{pendingDelete(gone)});
    // Reconciling never writes the cache file; the odd name stays in it.
    EXPECT_EQ(SystemFieldsFile::read(device.dataFolder() / "sync-records.plist"), cache);

    device.cycle();
    EXPECT_TRUE(device.pending().empty());
    EXPECT_FALSE(device.sync().systemFields().contains(gone.toString()));
    EXPECT_TRUE(device.sync().systemFields().contains("not-a-uuid"));
}

TEST_F(CloudSyncQueueTest, StoreChangesQueueSavesAndDeletionsAsTheyHappen)
{
    device.store().add("x");
    const Uuid x = device.store().items().at(0).id;
    device.store().add("x");  // moved to the top again: a second save, not merged
    EXPECT_EQ(device.pending(), (std::vector{pendingSave(x), pendingSave(x)}));

    // The eleventh clip trims the oldest: its deletion follows the new clip's save.
    for (int i = 0; i < 10; ++i)
        device.store().add("clip " + std::to_string(i));
    const auto pending = device.pending();
    ASSERT_EQ(pending.size(), 13u);
    EXPECT_EQ(pending[11], pendingSave(device.store().items().at(0).id));
    EXPECT_EQ(pending[12], pendingDelete(x));

    device.store().clear();
    EXPECT_EQ(device.pending().size(), 23u);
}

TEST_F(CloudSyncQueueTest, CallbacksDoNothingOnceTheSyncIsGone)
{
    auto store = std::make_unique<HistoryStore>(device.dataFolder() / "other");
    {
        CloudSync sync(*store, scheduler, CloudIdentity::container(scheduler, platform::cloud::CloudConfiguration{cloud.path()}));
        ASSERT_TRUE(store->onLocalUpsert && store->onLocalDelete);
    }
    store->add("after");
    store->clear();
    EXPECT_EQ(store->items().size(), 0u);
    scheduler.runPending();
}

TEST_F(CloudSyncQueueTest, PendingSaveWithoutItsClipIsDroppedAndSendsNothing)
{
    const Uuid ghost = Uuid::random();
    device.sync().enqueueSaves({ghost});
    const RecordID odd{"not-a-uuid", CloudSync::zoneID()};
    device.sync().engine().state().add({PendingRecordZoneChange::saveRecord(odd)});

    EXPECT_EQ(device.sync().record(odd), std::nullopt);
    EXPECT_EQ(device.pending(), std::vector{pendingSave(ghost)});
    device.cycle();
    EXPECT_TRUE(device.pending().empty());
    EXPECT_EQ(device.sync().lastError(), std::nullopt);

    SyncDevice other(scheduler, cloud.path());
    other.cycle();
    EXPECT_TRUE(other.store().items().empty());
    EXPECT_TRUE(other.sync().systemFields().empty());
}

TEST_F(CloudSyncQueueTest, RecordsRestOnTheCachedSystemFieldsWhenTheyAreUsable)
{
    device.store().add("x", {"Editor"});
    const ClipItem clip = device.store().items().at(0);
    const RecordID id = CloudSync::recordID(clip.id);
    EXPECT_EQ(device.sync().record(id)->recordChangeTag(), std::nullopt);
    device.cycle();

    auto cached = Record::fromSystemFields(device.sync().systemFields().at(clip.id.toString()));
    ASSERT_TRUE(cached && cached->recordChangeTag());
    auto record = device.sync().record(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordType(), "Clip");
    EXPECT_EQ(record->recordID(), id);
    EXPECT_EQ(record->recordChangeTag(), cached->recordChangeTag());
    EXPECT_EQ(record->stringValue("text"), "x");
    EXPECT_EQ(record->stringValue("sourceAppName"), "Editor");

    // Fields that cannot be unarchived, or that belong to another record, are not used: the
    // clip goes as a new record under its own name.
    const Record otherRecord("Clip", CloudSync::recordID(Uuid::random()));
    for (const Bytes& unusable : {Bytes{'x'}, otherRecord.encodeSystemFields()}) {
        device.quit();
        SystemFieldsCache cache{{clip.id.toString(), unusable}};
        ASSERT_TRUE(SystemFieldsFile::write(device.dataFolder() / "sync-records.plist", cache).ok());
        device.launch();
        auto fresh = device.sync().record(id);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->recordID(), id);
        EXPECT_EQ(fresh->recordChangeTag(), std::nullopt);
        EXPECT_EQ(fresh->stringValue("text"), "x");
    }
}

TEST_F(CloudSyncQueueTest, ImageFileNamesThatLeaveTheImageFolderAreNeverSent)
{
    // A history file naming a path outside the image folder.
    device.quit();
    writeFile(device.dataFolder() / "history.json",
              "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"text\":\"画像 1×1\",\"kind\":\"image\","
              "\"date\":1,\"imageFile\":\"../history.json\",\"imageHash\":\"abc\"}]");
    device.launch();
    ASSERT_EQ(device.store().items().size(), 1u);
    auto record = device.sync().record(CloudSync::recordID(device.store().items()[0].id));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("image"), std::nullopt);
    EXPECT_EQ(record->stringValue("imageHash"), "abc");
}

}  // namespace

namespace {

// The engine's state is written a quiet period after it last changed, at the end of every
// cycle and at quit, not at every change.
TEST_F(CloudSyncQueueTest, StateIsWrittenAfterAQuietPeriodAtTheEndOfACycleAndAtQuit)
{
    using platform::cloud::SyncEngineState;
    device.cycle();
    const auto onDisk = [&] {
        const auto saved = SyncEngineState::Serialization::decode(readFile(device.dataFolder() / "sync-state.json"));
        return saved ? SyncEngineState(saved).pendingRecordZoneChanges() : std::vector<PendingRecordZoneChange>{};
    };
    ASSERT_TRUE(onDisk().empty());

    device.store().add("one");
    const Uuid one = device.store().items().at(0).id;
    scheduler.advance(1);
    device.store().add("two");
    const Uuid two = device.store().items().at(0).id;
    scheduler.advance(CloudSync::stateSaveQuietPeriod - 0.1);
    EXPECT_TRUE(onDisk().empty());
    scheduler.advance(0.2);
    EXPECT_EQ(onDisk(), (std::vector{pendingSave(one), pendingSave(two)}));

    device.store().add("three");
    scheduler.runPending();
    device.cycle();
    EXPECT_TRUE(onDisk().empty());

    device.store().add("four");
    const Uuid four = device.store().items().at(0).id;
    scheduler.runPending();
    EXPECT_TRUE(onDisk().empty());
    device.quit();
    EXPECT_EQ(onDisk(), std::vector{pendingSave(four)});
}

// Writes between cycles run in the background and may finish in any order: the file never
// goes back to an older state, also when the sync goes while an older write is still held.
TEST_F(CloudSyncQueueTest, AnOlderStateNeverReplacesANewerOneOnDisk)
{
    using platform::cloud::SyncEngineState;
    const auto onDisk = [&] {
        const auto saved = SyncEngineState::Serialization::decode(readFile(device.dataFolder() / "sync-state.json"));
        return saved ? SyncEngineState(saved).pendingRecordZoneChanges() : std::vector<PendingRecordZoneChange>{};
    };
    const auto addAndWait = [&](const char* text) {
        device.store().add(text);
        scheduler.advance(CloudSync::stateSaveQuietPeriod + 0.1);
        return pendingSave(device.store().items().at(0).id);
    };
    device.cycle();
    scheduler.holdBackgroundWork();
    const auto one = addAndWait("one");
    const auto two = addAndWait("two");
    ASSERT_EQ(scheduler.heldBackgroundWork(), 2u);
    scheduler.finishHeldBackgroundWork(1);
    EXPECT_EQ(onDisk(), (std::vector{one, two}));
    scheduler.finishHeldBackgroundWork(0);
    EXPECT_EQ(onDisk(), (std::vector{one, two}));

    const auto three = addAndWait("three");
    device.store().add("four");
    const auto four = pendingSave(device.store().items().at(0).id);
    scheduler.runPending();
    device.quit();
    EXPECT_EQ(onDisk(), (std::vector{one, two, three, four}));
    scheduler.releaseBackgroundWork();
    scheduler.runPending();
    EXPECT_EQ(onDisk(), (std::vector{one, two, three, four}));
}

// A process killed after a change and before the state holding its queued record change
// was written: the next launch queues the change again from the history and the cache, so
// the other devices end with the same history as this one.
TEST_F(CloudSyncQueueTest, LaunchAfterAKillRecoversEveryChangeTheLostStateHeld)
{
    const struct {
        const char* what;
        std::function<void(HistoryStore&)> change;
    } cases[] = {
        {"a new copy", [](HistoryStore& store) { store.add("new"); }},
        {"an uploaded clip copied again", [](HistoryStore& store) { store.add("clip 4"); }},
        {"a copy that trims the oldest clip", [](HistoryStore& store) { store.add("new"); store.add("newer"); }},
        {"a deleted clip", [](HistoryStore& store) { store.deleteClip(store.items().at(3).id); }},
        {"a cleared history", [](HistoryStore& store) { store.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder database;
        SyncDevice here(scheduler, database.path());
        for (int i = 0; i < 9; ++i) {
            here.store().add("clip " + std::to_string(i));
            scheduler.advance(1);
        }
        here.cycle();
        ASSERT_TRUE(here.pending().empty());

        scheduler.advance(5);
        c.change(here.store());
        scheduler.runPending();
        here.kill();
        here.launch();
        here.cycle();

        SyncDevice elsewhere(scheduler, database.path());
        elsewhere.cycle();
        EXPECT_EQ(elsewhere.store().items(), here.store().items());
    }
}

}  // namespace
