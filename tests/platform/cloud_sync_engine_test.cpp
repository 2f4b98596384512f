// The sync engine over each engine of the database (an SQLite file, a PostgreSQL server):
// two devices (two containers over one database) exchange saves and deletions, conflicts come back with the server's record, tokens keep
// fetches from repeating themselves, and the queue, the account and the events behave as
// the history's sync expects.

#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/cloud_backends.h"
#include "platform/support/cloud_devices.h"

namespace {

using namespace platform::cloud;
using cloudtest::Device;
using cloudtest::recordID;
using testsupport::readFile;
using testsupport::TempFolder;
using cloudtest::textRecord;
using platform::sim::SimScheduler;
namespace fs = std::filesystem;

Record rebuilt(const Record& from)
{
    auto record = Record::fromSystemFields(from.encodeSystemFields());
    EXPECT_TRUE(record);
    return *record;
}

// Two devices of one account, over each engine in turn.
class CloudSyncEngine : public ::testing::TestWithParam<cloudtest::CloudBackend::Kind> {
protected:
    void SetUp() override
    {
        if (auto why = backend->unavailable())
            GTEST_SKIP() << *why;
    }

    std::unique_ptr<cloudtest::CloudBackend> backend = cloudtest::CloudBackend::make(GetParam());
    CloudConfiguration configuration = backend->configuration();
    SimScheduler scheduler;
    Device a{scheduler, configuration};
    Device b{scheduler, configuration};

    // The zone exists and A has saved one record with a text.
    Record seed(const std::string& name, const std::string& text)
    {
        a.queueZone();
        a.queueSave(textRecord(name, text));
        EXPECT_EQ(a.send(), std::nullopt);
        auto saved = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().savedRecords;
        EXPECT_EQ(saved.size(), 1u);
        return saved.at(0);
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, CloudSyncEngine,
                         ::testing::Values(cloudtest::CloudBackend::Kind::sqlite, cloudtest::CloudBackend::Kind::postgres),
                         [](const auto& info) { return cloudtest::CloudBackend::nameOf(info.param); });

TEST_P(CloudSyncEngine, TwoDevicesExchangeSavesAndDeletions)
{
    const Record saved = seed("A", "one");
    EXPECT_TRUE(saved.recordChangeTag());
    EXPECT_EQ(saved.creationDate(), Date{scheduler.now()});
    EXPECT_EQ(saved.stringValue("text"), "one");
    EXPECT_TRUE(a.engine->state().pendingRecordZoneChanges().empty());
    EXPECT_TRUE(a.engine->state().pendingDatabaseChanges().empty());
    EXPECT_EQ(a.delegate.eventsOf<Event::SentDatabaseChanges>().at(0).savedZones,
              std::vector<RecordZone>{RecordZone{cloudtest::zone}});

    ASSERT_EQ(b.fetch(), std::nullopt);
    ASSERT_EQ(b.delegate.eventsOf<Event::FetchedDatabaseChanges>().size(), 1u);
    auto fetched = b.fetchedRecords();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].recordID(), recordID("A"));
    EXPECT_EQ(fetched[0].recordType(), "Clip");
    EXPECT_EQ(fetched[0].stringValue("text"), "one");
    EXPECT_EQ(fetched[0].recordChangeTag(), saved.recordChangeTag());

    // Tokens: nothing new the second time, and a device never fetches its own changes.
    b.delegate.events.clear();
    ASSERT_EQ(b.fetch(), std::nullopt);
    EXPECT_TRUE(b.fetchedRecords().empty());
    EXPECT_TRUE(b.delegate.eventsOf<Event::FetchedDatabaseChanges>().empty());
    ASSERT_EQ(a.fetch(), std::nullopt);
    EXPECT_TRUE(a.fetchedRecords().empty());

    b.queueDelete(recordID("A"));
    ASSERT_EQ(b.send(), std::nullopt);
    EXPECT_EQ(b.delegate.eventsOf<Event::SentRecordZoneChanges>().at(0).deletedRecordIDs,
              std::vector<RecordID>{recordID("A")});
    ASSERT_EQ(a.fetch(), std::nullopt);
    auto deletions = a.delegate.eventsOf<Event::FetchedRecordZoneChanges>().at(0).deletions;
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].recordID, recordID("A"));
    EXPECT_EQ(deletions[0].recordType, "Clip");

    // Deleting what is gone already is no failure.
    a.queueDelete(recordID("A"));
    ASSERT_EQ(a.send(), std::nullopt);
    EXPECT_EQ(a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().deletedRecordIDs.size(), 1u);
    EXPECT_EQ(a.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
}

TEST_P(CloudSyncEngine, StaleChangeTagFailsWithTheServersRecord)
{
    const Record first = seed("A", "one");
    ASSERT_EQ(b.fetch(), std::nullopt);
    const Record bCopy = b.fetchedRecords().at(0);

    // A changes the record on top of what it knows.
    Record second = rebuilt(first);
    second.setValue("text", std::string("two"));
    a.queueSave(second);
    ASSERT_EQ(a.send(), std::nullopt);
    const Record serverNow = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().savedRecords.at(0);
    EXPECT_NE(serverNow.recordChangeTag(), first.recordChangeTag());

    // B's change rests on the first version: a conflict carrying the server's version.
    Record fromB = rebuilt(bCopy);
    fromB.setValue("text", std::string("three"));
    b.queueSave(fromB);
    ASSERT_EQ(b.send(), std::nullopt);
    auto failed = b.delegate.eventsOf<Event::SentRecordZoneChanges>().at(0).failedRecordSaves;
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].error.code, ErrorCode::serverRecordChanged);
    EXPECT_EQ(static_cast<int>(failed[0].error.code), 14);
    EXPECT_EQ(failed[0].record.stringValue("text"), "three");
    ASSERT_TRUE(failed[0].error.serverRecord);
    EXPECT_EQ(failed[0].error.serverRecord->stringValue("text"), "two");
    EXPECT_EQ(failed[0].error.serverRecord->recordChangeTag(), serverNow.recordChangeTag());
    EXPECT_TRUE(b.engine->state().pendingRecordZoneChanges().empty());

    // On top of the server's system fields the save goes through.
    Record retry = rebuilt(*failed[0].error.serverRecord);
    retry.setValue("text", std::string("three"));
    b.queueSave(retry);
    ASSERT_EQ(b.send(), std::nullopt);
    EXPECT_EQ(b.delegate.eventsOf<Event::SentRecordZoneChanges>().back().savedRecords.at(0).stringValue("text"),
              "three");

    // A record made afresh (no change tag) for a name the server has is a conflict too.
    a.queueSave(textRecord("A", "fresh"));
    ASSERT_EQ(a.send(), std::nullopt);
    auto fresh = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().failedRecordSaves;
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].error.code, ErrorCode::serverRecordChanged);
    EXPECT_EQ(fresh[0].error.serverRecord->stringValue("text"), "three");
}

TEST_P(CloudSyncEngine, MissingRecordAndMissingZoneFailByCode)
{
    const Record saved = seed("A", "one");
    b.queueDelete(recordID("A"));
    ASSERT_EQ(b.send(), std::nullopt);

    // Cached system fields of a record that is gone.
    Record stale = rebuilt(saved);
    stale.setValue("text", std::string("again"));
    a.queueSave(stale);
    // Into a zone nobody created.
    a.queueSave(Record("Clip", RecordID{"B", RecordZoneID{"Elsewhere"}}));
    ASSERT_EQ(a.send(), std::nullopt);
    auto failed = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().failedRecordSaves;
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].error.code, ErrorCode::unknownItem);
    EXPECT_EQ(failed[1].error.code, ErrorCode::zoneNotFound);
    EXPECT_EQ(static_cast<int>(failed[0].error.code), 11);
    EXPECT_EQ(static_cast<int>(failed[1].error.code), 26);
    EXPECT_FALSE(failed[0].error.localizedDescription.empty());
}

TEST_P(CloudSyncEngine, SaveSendsOnlyChangedKeysAndClearsAbsentOnes)
{
    Record full = textRecord("A", "one");
    full.setValue("sourceAppName", std::string("Editor"));
    full.setValue("deviceName", std::string("desk"));
    a.queueZone();
    a.queueSave(full);
    ASSERT_EQ(a.send(), std::nullopt);
    const Record saved = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().savedRecords.at(0);

    // Rebuilt from system fields: only what is set (or cleared) here changes.
    Record update = rebuilt(saved);
    update.setValue("text", std::string("two"));
    update.setValue("sourceAppName", std::nullopt);
    a.queueSave(update);
    ASSERT_EQ(a.send(), std::nullopt);

    ASSERT_EQ(b.fetch(), std::nullopt);
    const Record onServer = b.fetchedRecords().at(0);
    EXPECT_EQ(onServer.stringValue("text"), "two");
    EXPECT_EQ(onServer.value("sourceAppName"), std::nullopt);
    EXPECT_EQ(onServer.stringValue("deviceName"), "desk");
    EXPECT_TRUE(onServer.changedKeys().empty());
}

TEST_P(CloudSyncEngine, InvalidUtf8IsRepairedNotFatal)
{
    a.queueZone();
    a.queueSave(textRecord("A", "ok \xff\xfe end"));
    ASSERT_EQ(a.send(), std::nullopt);
    ASSERT_EQ(b.fetch(), std::nullopt);
    EXPECT_EQ(b.fetchedRecords().at(0).stringValue("text"), "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
    EXPECT_TRUE(SyncEngineState::Serialization::decode(a.engine->state().serialization().encode()));
}

TEST_P(CloudSyncEngine, AssetsAreCopiedAtSaveAndFetchedWithTheirData)
{
    TempFolder source;
    const auto png = source.path() / "picture.png";
    std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n-data-", 15);

    Record record("Clip", recordID("IMG"));
    record.setValue("image", Asset(png));
    record.setValue("imageHash", std::string("abc"));
    a.queueZone();
    a.queueSave(record);
    ASSERT_EQ(a.send(), std::nullopt);
    std::filesystem::remove(png);  // the database holds its own copy

    ASSERT_EQ(b.fetch(), std::nullopt);
    auto asset = b.fetchedRecords().at(0).assetValue("image");
    ASSERT_TRUE(asset && asset->fileURL());
    EXPECT_EQ(readFile(*asset->fileURL()), std::string("\x89PNG\r\n\x1a\n-data-", 15));
    EXPECT_EQ(std::filesystem::status(*asset->fileURL()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Deleting the record removes the copy; a missing source fails that record's save.
    b.queueDelete(recordID("IMG"));
    ASSERT_EQ(b.send(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(*asset->fileURL()));

    Record missing("Clip", recordID("GONE"));
    missing.setValue("image", Asset(source.path() / "nothing.png"));
    a.queueSave(missing);
    ASSERT_EQ(a.send(), std::nullopt);
    auto failed = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().failedRecordSaves;
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].error.code, ErrorCode::assetFileNotFound);
    EXPECT_EQ(a.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
}

TEST_P(CloudSyncEngine, SavingAnImageAgainKeepsOneAssetFileAndAPipeIsNoAsset)
{
    if (!configuration.databaseFolder)
        GTEST_SKIP() << "asset files on disk are the embedded database's";
    const fs::path databaseFolder = *configuration.databaseFolder;
    TempFolder source;
    const auto png = source.path() / "picture.png";
    const fs::path assets = databaseFolder / "app.nimbra.Test.assets";
    auto assetFiles = [&] {
        return std::distance(fs::directory_iterator(assets), fs::directory_iterator());
    };
    a.queueZone();
    Record record("Clip", recordID("IMG"));
    for (const char* content : {"first image", "second image", "third image"}) {
        std::ofstream(png, std::ios::binary | std::ios::trunc) << content;
        record.setValue("image", Asset(png));
        a.queueSave(record);
        ASSERT_EQ(a.send(), std::nullopt);
        const auto sent = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back();
        ASSERT_EQ(sent.savedRecords.size(), 1u);
        record = sent.savedRecords[0];  // the next save carries the server's change tag
        EXPECT_EQ(assetFiles(), 1) << "the copy of the earlier save goes with it";
    }
    ASSERT_EQ(b.fetch(), std::nullopt);
    EXPECT_EQ(readFile(*b.fetchedRecords().at(0).assetValue("image")->fileURL()), "third image");

    // A named pipe is no image: the save fails as a missing asset, and nothing empty is kept.
    const auto pipe = source.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Record piped("Clip", recordID("PIPE"));
    piped.setValue("image", Asset(pipe));
    a.queueSave(piped);
    ASSERT_EQ(a.send(), std::nullopt);
    auto failed = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().failedRecordSaves;
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].error.code, ErrorCode::assetFileNotFound);
    EXPECT_EQ(assetFiles(), 1);
}

TEST_P(CloudSyncEngine, AnotherDatabaseIsFetchedFromItsStart)
{
    if (!configuration.databaseFolder)
        GTEST_SKIP() << "the database folder is the embedded database's";
    const fs::path databaseFolder = *configuration.databaseFolder;
    // A's tokens stand well past the start of any fresh database.
    a.queueZone();
    for (const char* name : {"A1", "A2", "A3", "A4"})
        a.queueSave(textRecord(name, name));
    ASSERT_EQ(a.send(), std::nullopt);
    ASSERT_EQ(a.fetch(), std::nullopt);
    const auto saved = a.lastState();
    ASSERT_TRUE(saved);

    TempFolder other;
    const struct {
        const char* name;
        fs::path folder;
        bool recreate;
    } cases[] = {
        {"another account", other.path(), false},
        {"the database made anew", databaseFolder, true},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        if (change.recreate)
            for (const auto& entry : fs::directory_iterator(change.folder))
                fs::remove_all(entry.path());
        {
            Device writer(scheduler, change.folder);
            writer.queueZone();
            writer.queueSave(textRecord("NEW", "new database"));
            ASSERT_EQ(writer.send(), std::nullopt);
        }
        Device resumed(scheduler, change.folder, saved);
        ASSERT_EQ(resumed.fetch(), std::nullopt);
        const auto fetched = resumed.fetchedRecords();
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_EQ(fetched[0].recordID(), recordID("NEW"));
    }
}

TEST_P(CloudSyncEngine, InjectedFailuresLeaveTransientChangesQueued)
{
    a.queueZone();
    ASSERT_EQ(a.send(), std::nullopt);
    a.faults->failNextSave(recordID("T"), ErrorCode::zoneBusy);
    a.faults->failNextSave(recordID("Q"), ErrorCode::quotaExceeded);
    a.queueSave(textRecord("T", "transient"));
    a.queueSave(textRecord("Q", "quota"));
    a.queueSave(textRecord("OK", "fine"));
    ASSERT_EQ(a.send(), std::nullopt);

    auto sent = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back();
    ASSERT_EQ(sent.failedRecordSaves.size(), 2u);
    EXPECT_EQ(sent.failedRecordSaves[0].error.code, ErrorCode::zoneBusy);
    EXPECT_EQ(sent.failedRecordSaves[1].error.code, ErrorCode::quotaExceeded);
    EXPECT_EQ(static_cast<int>(sent.failedRecordSaves[1].error.code), 25);
    EXPECT_EQ(sent.savedRecords.size(), 1u);
    // The transient one waits for the next send, which then goes through.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges(),
              std::vector<PendingRecordZoneChange>{PendingRecordZoneChange::saveRecord(recordID("T"))});
    ASSERT_EQ(a.send(), std::nullopt);
    EXPECT_EQ(a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().savedRecords.at(0).recordID(), recordID("T"));

    // An injected conflict carries the server's record like a real one.
    a.faults->failNextSave(recordID("OK"), ErrorCode::serverRecordChanged);
    a.queueSave(textRecord("OK", "again"));
    ASSERT_EQ(a.send(), std::nullopt);
    auto conflict = a.delegate.eventsOf<Event::SentRecordZoneChanges>().back().failedRecordSaves.at(0).error;
    EXPECT_EQ(conflict.code, ErrorCode::serverRecordChanged);
    EXPECT_EQ(conflict.serverRecord->stringValue("text"), "fine");
}

TEST_P(CloudSyncEngine, WholeOperationFailuresComeThroughTheCompletion)
{
    seed("A", "one");
    b.faults->failNextFetch(ErrorCode::networkFailure);
    EXPECT_EQ(b.fetch()->code, ErrorCode::networkFailure);
    EXPECT_EQ(b.fetch(), std::nullopt);  // only the next one

    b.faults->setUnreachable(true);
    b.queueSave(textRecord("B", "two"));
    EXPECT_EQ(b.fetch()->code, ErrorCode::networkUnavailable);
    EXPECT_EQ(b.send()->code, ErrorCode::networkUnavailable);
    EXPECT_EQ(b.engine->state().pendingRecordZoneChanges().size(), 1u);
    b.faults->setUnreachable(false);

    b.faults->failNextSend(ErrorCode::serviceUnavailable);
    EXPECT_EQ(b.send()->code, ErrorCode::serviceUnavailable);
    EXPECT_EQ(b.send(), std::nullopt);
    EXPECT_TRUE(b.engine->state().pendingRecordZoneChanges().empty());
}

TEST_P(CloudSyncEngine, BatchesCoalesceByRecordAndSendEachRecordOncePerSend)
{
    a.queueZone();
    ASSERT_EQ(a.send(), std::nullopt);
    a.delegate.batchRequests = 0;

    // Saved twice (once sent), saved then deleted (the deletion wins), and one the
    // provider has no record for: it stays queued.
    a.queueSave(textRecord("TWICE", "x"));
    a.queueSave(textRecord("TWICE", "x"));
    a.queueSave(textRecord("DROPPED", "y"));
    a.queueDelete(recordID("DROPPED"));
    a.engine->state().add({PendingRecordZoneChange::saveRecord(recordID("NOBODY"))});
    // Whatever the delegate queues again on hearing of a save waits for the next send.
    a.delegate.onEvent = [](const SyncEngineEvent& event, SyncEngine& engine) {
        if (const auto* sent = std::get_if<Event::SentRecordZoneChanges>(&event))
            for (const auto& record : sent->savedRecords)
                engine.state().add({PendingRecordZoneChange::saveRecord(record.recordID())});
    };
    ASSERT_EQ(a.send(), std::nullopt);

    auto sent = a.delegate.eventsOf<Event::SentRecordZoneChanges>();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].savedRecords.size(), 1u);
    EXPECT_EQ(sent[0].savedRecords[0].recordID(), recordID("TWICE"));
    EXPECT_EQ(sent[0].deletedRecordIDs, std::vector<RecordID>{recordID("DROPPED")});
    EXPECT_EQ(a.delegate.batchRequests, 2);
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges(),
              (std::vector<PendingRecordZoneChange>{PendingRecordZoneChange::saveRecord(recordID("NOBODY")),
                                                    PendingRecordZoneChange::saveRecord(recordID("TWICE"))}));
}

TEST_P(CloudSyncEngine, StateUpdatesFollowTheEventsAndResumeWhereTheyLeft)
{
    seed("A", "one");
    seed("B", "two");
    b.queueSave(textRecord("LOCAL", "pending"));
    b.delegate.events.clear();
    ASSERT_EQ(b.fetch(), std::nullopt);
    // The records first, the state that records the new tokens after them.
    ASSERT_GE(b.delegate.events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Event::FetchedRecordZoneChanges>(b.delegate.events[b.delegate.events.size() - 2]));
    EXPECT_TRUE(std::holds_alternative<Event::StateUpdate>(b.delegate.events.back()));

    // A new engine over the saved state: same device, same tokens, same queue.
    Device resumed(scheduler, configuration, b.lastState());
    EXPECT_EQ(resumed.engine->state().pendingRecordZoneChanges(), b.engine->state().pendingRecordZoneChanges());
    ASSERT_EQ(resumed.fetch(), std::nullopt);
    EXPECT_TRUE(resumed.fetchedRecords().empty());
    EXPECT_TRUE(resumed.delegate.eventsOf<Event::AccountChange>().empty());

    // Queue changes outside an operation are reported too, once per turn of the loop.
    resumed.delegate.events.clear();
    resumed.queueDelete(recordID("A"));
    resumed.queueDelete(recordID("B"));
    EXPECT_TRUE(resumed.delegate.events.empty());
    scheduler.runPending();
    ASSERT_EQ(resumed.delegate.eventsOf<Event::StateUpdate>().size(), 1u);
    SyncEngineState restored(resumed.lastState());
    EXPECT_EQ(restored.pendingRecordZoneChanges().size(), 3u);
}

TEST_P(CloudSyncEngine, AccountChangesAndSignedOutOperations)
{
    // A first engine signs in; signed out, fetch and send fail with code 9.
    EXPECT_EQ(a.delegate.eventsOf<Event::AccountChange>().at(0).changeType, Event::AccountChange::ChangeType::signIn);
    a.queueZone();
    ASSERT_EQ(a.send(), std::nullopt);
    const auto saved = a.lastState();

    Device signedOut(scheduler, std::nullopt, saved);
    EXPECT_EQ(signedOut.delegate.eventsOf<Event::AccountChange>().at(0).changeType,
              Event::AccountChange::ChangeType::signOut);
    signedOut.queueSave(textRecord("A", "kept"));
    EXPECT_EQ(signedOut.fetch()->code, ErrorCode::notAuthenticated);
    EXPECT_EQ(static_cast<int>(signedOut.send()->code), 9);
    EXPECT_EQ(signedOut.engine->state().pendingRecordZoneChanges().size(), 1u);

    Device switched(scheduler, backend->otherAccount(), saved);
    EXPECT_EQ(switched.delegate.eventsOf<Event::AccountChange>().at(0).changeType,
              Event::AccountChange::ChangeType::switchAccounts);

    // Signing out while running: the next operation reports it.
    a.delegate.events.clear();
    a.container->setConfigurationForTesting(CloudConfiguration{});
    EXPECT_EQ(a.fetch()->code, ErrorCode::notAuthenticated);
    EXPECT_EQ(a.delegate.eventsOf<Event::AccountChange>().at(0).changeType, Event::AccountChange::ChangeType::signOut);
}

TEST_P(CloudSyncEngine, DestroyedEngineRunsNothingMore)
{
    a.queueZone();
    bool completed = false;
    a.engine->sendChanges({}, [&](platform::Result<void, Error>) { completed = true; });
    a.engine.reset();
    scheduler.runPending();
    EXPECT_FALSE(completed);

    // An engine destroyed by its own delegate mid-send stops there.
    b.queueZone();
    b.queueSave(textRecord("A", "one"));
    b.delegate.onEvent = [&](const SyncEngineEvent& event, SyncEngine&) {
        if (std::holds_alternative<Event::SentDatabaseChanges>(event))
            b.engine.reset();
    };
    b.engine->sendChanges({}, [&](platform::Result<void, Error>) { completed = true; });
    scheduler.runPending();
    EXPECT_FALSE(completed);
    EXPECT_EQ(b.delegate.batchRequests, 0);
}

TEST_P(CloudSyncEngine, StoreWorkRunsOnePieceAtATimeAndCompletionsFollowInOrder)
{
    seed("A", "one");
    a.queueSave(textRecord("B", "two"));
    // A second engine over A's database queues behind A's operations.
    cloudtest::RecordingDelegate otherDelegate;
    SyncEngine other({a.container->privateDatabase(), std::nullopt, &otherDelegate});
    scheduler.runPending();
    const int batchRequests = a.delegate.batchRequests;

    scheduler.holdBackgroundWork();
    std::vector<std::string> completed;
    auto note = [&](std::string what) {
        return [&completed, what](platform::Result<void, Error> outcome) {
            EXPECT_EQ(cloudtest::errorOf(outcome), std::nullopt) << what;
            completed.push_back(what);
        };
    };
    a.engine->fetchChanges({}, note("fetch"));
    a.engine->sendChanges({}, note("send"));
    other.fetchChanges({}, note("other fetch"));
    scheduler.runPending();
    // Nothing completes, and the send does not ask for its batch, until the store has worked.
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(a.delegate.batchRequests, batchRequests);

    for (int steps = 0; scheduler.heldBackgroundWork() > 0; ++steps) {
        ASSERT_LT(steps, 20);
        EXPECT_EQ(scheduler.heldBackgroundWork(), 1u);  // never two pieces of one database at once
        const auto before = completed.size();
        scheduler.finishHeldBackgroundWork(0);
        EXPECT_EQ(completed.size(), before);  // its result waits for the main loop
        scheduler.runPending();
        EXPECT_LE(completed.size(), before + 1);
    }
    scheduler.releaseBackgroundWork();
    EXPECT_EQ(completed, (std::vector<std::string>{"fetch", "send", "other fetch"}));
    // The other engine's fetch ran after the send had saved B.
    std::vector<RecordID> fetched;
    for (const auto& event : otherDelegate.eventsOf<Event::FetchedRecordZoneChanges>())
        for (const auto& modification : event.modifications)
            fetched.push_back(modification.record.recordID());
    EXPECT_EQ(fetched, (std::vector<RecordID>{recordID("A"), recordID("B")}));
}

}  // namespace
