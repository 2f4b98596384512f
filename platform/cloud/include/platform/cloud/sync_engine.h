#pragma once

// The sync engine: keeps a state of pending changes for one database, fetches what other
// devices changed since its change tokens and sends what is pending, and reports all of it
// to its delegate as events. fetchChanges and sendChanges return at once. The operations of
// one database (of all engines over it) run one at a time, in the order they were asked; the
// store's work runs away from the main thread, and the events, the delegate's calls and the
// completion follow on the main loop, in that order. A second fetch returns
// only what changed since the first; a device never fetches its own changes back.
//
// Sending asks the delegate for batches until it gives none or nothing new: each record ID
// goes at most once per send, decided by its last pending change in the batch. A change
// that went through, or failed for good, leaves the queue; one that failed transiently
// (isTransient) stays for a later send. The completion's outcome fails only with a failure of
// the whole operation (signed out, unreachable, the database file unusable); failures of
// single records arrive in the sentRecordZoneChanges event.
//
// The engine makes no syncs of its own: it fetches and sends when asked.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/pending_change.h"
#include "platform/cloud/record.h"
#include "platform/cloud/sync_engine_event.h"
#include "platform/cloud/sync_engine_state.h"
#include "platform/lifetime_guard.h"
#include "platform/result.h"

namespace platform::cloud {

class Database;
class SyncEngine;

// Which changes an operation covers. The program syncs everything.
class ChangeScope final {
public:
    static ChangeScope all() { return ChangeScope(); }

    bool contains(const RecordID&) const { return true; }
    bool contains(const PendingRecordZoneChange& change) const { return contains(change.recordID); }

private:
    ChangeScope() = default;
};

struct FetchChangesOptions {
    ChangeScope scope = ChangeScope::all();
};

struct SendChangesOptions {
    ChangeScope scope = ChangeScope::all();
};

struct SendChangesContext {
    SendChangesOptions options;
};

// Gives the record to save for a record ID, or nothing to leave that save out.
using RecordProvider = std::function<std::optional<Record>(const RecordID&)>;

// The next changes to send. Built from pending changes: for each record ID the last of its
// changes decides between saving (the provider is asked once, right here) and deleting.
struct RecordZoneChangeBatch {
    RecordZoneChangeBatch(std::vector<PendingRecordZoneChange> pendingChanges, const RecordProvider& recordProvider);

    std::vector<PendingRecordZoneChange> pendingChanges;
    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
};

class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;

    virtual void handleEvent(const SyncEngineEvent& event, SyncEngine& syncEngine) = 0;
    virtual std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext& context,
                                                                           SyncEngine& syncEngine) = 0;
};

class SyncEngine final {
public:
    using State = SyncEngineState;
    using Completion = std::function<void(Result<void, Error> outcome)>;

    struct Configuration {
        std::shared_ptr<Database> database;
        std::optional<State::Serialization> stateSerialization;
        // Not owned. The engine calls it only from work it posted, and never once the engine
        // is destroyed, so a delegate that owns its engine is safe.
        SyncEngineDelegate* delegate = nullptr;
    };

    // Starts from the serialization (or afresh) and checks the account on the main loop,
    // reporting a sign-in, sign-out or switch since that state was saved.
    explicit SyncEngine(Configuration configuration);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    State& state();
    const std::shared_ptr<Database>& database() const;

    // The completion is not called once the engine is gone.
    void fetchChanges(FetchChangesOptions options, Completion completion = {});
    void sendChanges(SendChangesOptions options, Completion completion = {});

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    // The engine's state outlives it while an operation runs; this says whether it is still there.
    LifetimeGuard guard_;
};

}  // namespace platform::cloud
