#pragma once

// Keeps the one clip history in step with the record zone "History" of the user's private
// cloud database: every clip is one "Clip" record named by its id. The sync engine owns the
// queue of pending changes and talks to the database; CloudSync tells it what to save and
// delete, builds the records it sends and merges what it fetches into the store.
//
// CloudSync owns its engine, the cache of record system fields (which tells what the
// server already knows) and two files beside "history.json": "sync-state.json", the
// engine's state, and "sync-records.plist", the cache. It takes over the store's
// onLocalUpsert and onLocalDelete. The state is written after a short quiet period, at the
// end of every sync cycle and when the sync goes, not at every change: a copy costs one
// durable write (the history's), and what a lost state held the next launch's
// reconciliation queues again from the history and the cache. Everything runs on the main
// thread (the engine reports on the main loop, and the timer and the immediate sync are work
// posted to the scheduler) except the state file's writes between cycles, which run in the
// background so that no fsync holds up the main loop at a moment nobody chose.
// Failures never reach the user; the trace is lastError and lines under "nimbra.sync".
// Tests reach the internals through CloudSyncTestPeer.

#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloud/container.h"
#include "platform/cloud/sync_engine.h"
#include "platform/lifetime_guard.h"
#include "platform/scheduler.h"
#include "ravix/clip_record.h"
#include "ravix/history_store.h"
#include "ravix/system_fields_file.h"
#include "ravix/uuid.h"

namespace ravix {

class CloudSyncTestPeer;

class CloudSync final : public platform::cloud::SyncEngineDelegate {
public:
    static constexpr std::string_view recordType = "Clip";
    // How long the engine's state must stay unchanged before it is written between cycles.
    static constexpr double stateSaveQuietPeriod = 2.0;
    // The zone "History" of the signed-in user; every record of the sync lies in it.
    static const platform::cloud::RecordZoneID& zoneID();
    static platform::cloud::RecordID recordID(const Uuid& clipID);

    // Over the private database of a container; the program's start-up passes the container
    // of CloudIdentity under the user's cloud configuration.
    CloudSync(HistoryStore& store, platform::Scheduler& scheduler,
              std::shared_ptr<platform::cloud::Container> container);
    ~CloudSync() override;
    CloudSync(const CloudSync&) = delete;
    CloudSync& operator=(const CloudSync&) = delete;

    // Replaces the repeating timer (one sync every interval seconds) and syncs once as soon
    // as the main loop is free.
    void start(double interval);
    // Fetches, then sends; nothing is sent when the fetch fails. Returns at once; the
    // outcome lands in lastError and onStatusChange.
    void syncNow();

    // The description of the last failure of a sync, or of a save the sync cannot handle.
    const std::optional<std::string>& lastError() const { return lastError_; }
    // Why the database turned the syncs away (not set up, or open to other users), until a
    // sync goes through; failures that say nothing about the database leave it as it was.
    const std::optional<platform::cloud::DatabaseRefusal>& refusal() const { return refusal_; }
    // After every outcome of syncNow and every save failure that set lastError. Installed
    // by its one owner, the program's status display.
    std::function<void()> onStatusChange;

private:
    friend class CloudSyncTestPeer;

    // --- the change queue and the record mapping ---

    void enqueueSaves(const std::vector<Uuid>& ids);
    void enqueueDeletes(const std::vector<Uuid>& ids);
    // The record to send for a pending save: the clip's values on top of its cached system
    // fields. When no clip has the name any more, the pending save is dropped instead.
    std::optional<platform::cloud::Record> record(const platform::cloud::RecordID& recordID);
    std::optional<ClipRecord::DecodedClip> decodeRecord(const platform::cloud::Record& record) const;
    void cacheSystemFields(const platform::cloud::Record& record);
    std::set<std::string> knownRecordNames() const;
    // Queues saves of clips the server has never confirmed, or that changed here after it
    // last confirmed them, and deletions of confirmed records whose clips are gone. Run once,
    // at the end of construction.
    void reconcile();

    // --- what the engine drives ---

    void handleEvent(const platform::cloud::SyncEngineEvent& event, platform::cloud::SyncEngine& syncEngine) override;
    std::optional<platform::cloud::RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const platform::cloud::SendChangesContext& context, platform::cloud::SyncEngine& syncEngine) override;
    // Merges one fetched record: the same record always replaces the local clip; of two
    // clips with the same content the later one stays and the other's record is deleted.
    void applyFetchedRecord(const platform::cloud::Record& record);
    void handleFailedSave(const platform::cloud::Event::SentRecordZoneChanges::FailedRecordSave& failure);

    // --- files ---

    void failed(const std::string& description);
    void syncFailed(const platform::cloud::Error& error);
    void writeSystemFields();
    // Keeps the state for a write once it has stayed unchanged for the quiet period.
    void stateChanged(platform::cloud::SyncEngineState::Serialization serialization);
    // Starts writing the state when a change of it is not written yet.
    void saveState();

    HistoryStore& store_;
    platform::Scheduler& scheduler_;
    std::unique_ptr<platform::cloud::SyncEngine> engine_;
    std::filesystem::path stateURL_;
    std::filesystem::path systemFieldsURL_;
    SystemFieldsCache systemFields_;
    std::shared_ptr<platform::Timer> timer_;
    std::optional<std::string> lastError_;
    std::optional<platform::cloud::DatabaseRefusal> refusal_;
    std::optional<platform::cloud::SyncEngineState::Serialization> unsavedState_;
    std::shared_ptr<platform::WorkItem> stateSave_;
    // "sync-state.json" as the background writes share it: each write is numbered, and one
    // never replaces the file with an older state than it holds.
    struct StateFile;
    std::shared_ptr<StateFile> stateFile_;
    std::uint64_t stateWrites_ = 0;
    // Closures installed elsewhere (the store's callbacks, the timer, posted work, the record
    // provider) watch this: it goes with the sync, and they then do nothing.
    platform::LifetimeGuard guard_;
};

}  // namespace ravix
