#include "platform/cloud/sync_engine.h"

#include <map>
#include <set>
#include <stdexcept>

#include "database_impl.h"

namespace platform::cloud {

RecordZoneChangeBatch::RecordZoneChangeBatch(std::vector<PendingRecordZoneChange> changes,
                                             const RecordProvider& recordProvider)
    : pendingChanges(std::move(changes))
{
    // Several changes of one record in a batch are one change: the last says what is meant.
    std::vector<RecordID> order;
    std::map<RecordID, PendingRecordZoneChange::Kind> last;
    for (const auto& change : pendingChanges) {
        if (!last.contains(change.recordID))
            order.push_back(change.recordID);
        last.insert_or_assign(change.recordID, change.kind);
    }
    for (const auto& id : order) {
        if (last[id] == PendingRecordZoneChange::Kind::deleteRecord) {
            recordIDsToDelete.push_back(id);
        } else if (recordProvider) {
            if (auto record = recordProvider(id))
                recordsToSave.push_back(std::move(*record));
        }
    }
}

struct SyncEngine::Impl : std::enable_shared_from_this<SyncEngine::Impl> {
    Impl(SyncEngine& owner, Configuration& configuration)
        : owner(&owner),
          database(std::move(configuration.database)),
          delegate(configuration.delegate),
          state(configuration.stateSerialization)
    {
    }

    Scheduler& scheduler() { return database->impl().scheduler; }
    bool alive() const { return owner != nullptr; }

    // Runs work on the main loop while the engine lives.
    void post(std::function<void(Impl&)> work)
    {
        scheduler().post([weak = weak_from_this(), work = std::move(work)] {
            if (auto impl = weak.lock(); impl && impl->alive())
                work(*impl);
        });
    }

    void deliver(const SyncEngineEvent& event)
    {
        if (alive() && delegate)
            delegate->handleEvent(event, *owner);
    }

    // State updates wait while an operation runs, so that the one stored after it already
    // reflects what its events delivered: tokens never run ahead of applied changes.
    void markStateChanged()
    {
        stateChanged = true;
        if (running > 0 || flushQueued)
            return;
        flushQueued = true;
        post([](Impl& impl) {
            impl.flushQueued = false;
            if (impl.running == 0)
                impl.flushState();
        });
    }

    void flushState()
    {
        if (!stateChanged)
            return;
        stateChanged = false;
        deliver(Event::StateUpdate{state.serialization()});
    }

    // One operation: its events, then the state update, then the completion.
    void operate(const std::function<std::optional<Error>()>& work, const Completion& completion)
    {
        auto keep = shared_from_this();  // the delegate may destroy the engine meanwhile
        ++running;
        auto error = work();
        --running;
        if (!alive())
            return;
        if (running == 0)
            flushState();
        if (alive() && completion)
            completion(std::move(error));
    }

    void checkAccount(const std::optional<std::string>& current)
    {
        if (state.account_ == current)
            return;
        using Type = Event::AccountChange::ChangeType;
        const Type type = !state.account_ ? Type::signIn : !current ? Type::signOut : Type::switchAccounts;
        // Tokens belong to the database they came from; the queue stays for the next account.
        state.account_ = current;
        state.databaseToken_.reset();
        state.zoneTokens_.clear();
        markStateChanged();
        deliver(Event::AccountChange{type});
    }

    void checkAccountAtStart()
    {
        auto& db = database->impl();
        if (!db.hasValidIdentifier())
            return;
        if (!db.signedIn()) {
            checkAccount(std::nullopt);
            return;
        }
        auto store = db.store();
        if (auto* opened = std::get_if<RecordStore*>(&store))
            checkAccount((*opened)->accountID());
    }

    // Everything a fetch or send needs before it touches records: a usable container, an
    // account, a reachable and readable database.
    std::variant<RecordStore*, Error> prepare(bool send)
    {
        auto& db = database->impl();
        if (!db.hasValidIdentifier())
            return Error(ErrorCode::badContainer);
        if (!db.signedIn()) {
            checkAccount(std::nullopt);
            return Error(ErrorCode::notAuthenticated);
        }
        if (auto failure = db.takeRequestFailure(send))
            return *failure;
        auto store = db.store();
        if (auto* opened = std::get_if<RecordStore*>(&store))
            checkAccount((*opened)->accountID());
        return store;
    }

    std::optional<long long> zoneToken(const RecordZoneID& zone) const
    {
        for (const auto& [id, token] : state.zoneTokens_)
            if (id == zone)
                return token;
        return std::nullopt;
    }

    bool setZoneToken(const RecordZoneID& zone, long long token)
    {
        for (auto& [id, known] : state.zoneTokens_) {
            if (id == zone) {
                const bool changed = known != token;
                known = token;
                return changed;
            }
        }
        state.zoneTokens_.emplace_back(zone, token);
        return true;
    }

    std::optional<Error> runFetch()
    {
        auto prepared = prepare(false);
        if (auto* error = std::get_if<Error>(&prepared))
            return *error;
        if (!alive())
            return std::nullopt;
        auto read = std::get<RecordStore*>(prepared)->fetchChanges(
            state.databaseToken_, [this](const RecordZoneID& zone) { return zoneToken(zone); }, state.deviceID_);
        if (auto* error = std::get_if<Error>(&read))
            return *error;
        auto& changes = std::get<RecordStore::Changes>(read);

        if (!changes.changedZones.empty()) {
            Event::FetchedDatabaseChanges event;
            for (auto& zone : changes.changedZones)
                event.modifications.push_back({std::move(zone)});
            deliver(event);
        }
        for (auto& zone : changes.zones) {
            if (!alive())
                return std::nullopt;
            if (zone.modifications.empty() && zone.deletions.empty())
                continue;
            deliver(Event::FetchedRecordZoneChanges{std::move(zone.modifications), std::move(zone.deletions)});
        }
        if (!alive())
            return std::nullopt;

        bool changed = state.databaseToken_ != changes.databaseToken;
        state.databaseToken_ = changes.databaseToken;
        for (const auto& zone : changes.zones)
            changed = setZoneToken(zone.zoneID, changes.recordToken) || changed;
        if (changed)
            markStateChanged();
        return std::nullopt;
    }

    Error injectedFailure(ErrorCode code, RecordStore& store, const RecordID& id)
    {
        Error error(code);
        if (code == ErrorCode::serverRecordChanged) {
            auto server = store.loadRecord(id);
            if (auto* record = std::get_if<std::optional<Record>>(&server))
                error.serverRecord = *record;
        }
        return error;
    }

    std::optional<Error> sendZones(RecordStore& store)
    {
        const auto pending = state.databaseChanges_;
        if (pending.empty())
            return std::nullopt;
        Event::SentDatabaseChanges event;
        std::vector<PendingDatabaseChange> settled;
        std::optional<Error> failure;
        for (const auto& change : pending) {
            failure = store.saveZone(change.zone, state.deviceID_);
            if (failure)
                break;
            event.savedZones.push_back(change.zone);
            settled.push_back(change);
        }
        state.remove(settled);
        if (!event.savedZones.empty())
            deliver(event);
        return failure;
    }

    std::optional<Error> runSend(const SendChangesOptions& options)
    {
        auto prepared = prepare(true);
        if (auto* error = std::get_if<Error>(&prepared))
            return *error;
        if (!alive())
            return std::nullopt;
        RecordStore& store = *std::get<RecordStore*>(prepared);
        auto& db = database->impl();

        // Zones first: the records may need them.
        if (auto failure = sendZones(store))
            return failure;

        std::set<RecordID> attempted;  // each record goes once per send
        while (alive() && delegate) {
            auto batch = delegate->nextRecordZoneChangeBatch(SendChangesContext{options}, *owner);
            if (!alive() || !batch)
                break;

            Event::SentRecordZoneChanges event;
            std::vector<PendingRecordZoneChange> settled;
            std::optional<Error> failure;
            bool sentAny = false;
            auto settle = [&](const RecordID& id) {
                for (const auto& change : batch->pendingChanges)
                    if (change.recordID == id)
                        settled.push_back(change);
            };
            auto take = [&](const RecordID& id) {
                return options.scope.contains(id) && attempted.insert(id).second;
            };

            for (const auto& record : batch->recordsToSave) {
                const RecordID& id = record.recordID();
                if (!take(id))
                    continue;
                sentAny = true;
                RecordStore::WriteResult result;
                if (auto code = db.takeSaveFailure(id))
                    result.recordError = injectedFailure(*code, store, id);
                else
                    result = store.saveRecord(record, state.deviceID_, scheduler().now());
                if (result.storageError) {
                    failure = std::move(result.storageError);
                    break;
                }
                if (result.saved) {
                    event.savedRecords.push_back(std::move(*result.saved));
                    settle(id);
                } else {
                    if (!result.recordError->isTransient())
                        settle(id);
                    event.failedRecordSaves.push_back({record, std::move(*result.recordError)});
                }
            }
            for (const auto& id : batch->recordIDsToDelete) {
                if (failure || !take(id))
                    continue;
                sentAny = true;
                auto result = store.deleteRecord(id, state.deviceID_);
                if (result.storageError) {
                    failure = std::move(result.storageError);
                    break;
                }
                if (!result.recordError) {
                    event.deletedRecordIDs.push_back(id);
                    settle(id);
                } else {
                    if (!result.recordError->isTransient())
                        settle(id);
                    event.failedRecordDeletes.push_back({id, std::move(*result.recordError)});
                }
            }
            if (!sentAny && !failure)
                break;

            // Out of the queue before the delegate hears of it, so that what it queues again
            // in response stays queued.
            state.remove(settled);
            if (!event.savedRecords.empty() || !event.failedRecordSaves.empty() || !event.deletedRecordIDs.empty() ||
                !event.failedRecordDeletes.empty())
                deliver(event);
            if (failure)
                return failure;
        }
        return std::nullopt;
    }

    SyncEngine* owner;  // cleared when the engine goes
    std::shared_ptr<Database> database;
    SyncEngineDelegate* delegate;
    State state;
    int running = 0;
    bool stateChanged = false;
    bool flushQueued = false;
};

SyncEngine::SyncEngine(Configuration configuration)
{
    if (!configuration.database)
        throw std::invalid_argument("SyncEngine needs a database");
    impl_ = std::make_shared<Impl>(*this, configuration);
    impl_->state.onChange_ = [impl = impl_.get()] { impl->markStateChanged(); };
    impl_->post([](Impl& impl) { impl.operate([&impl] { impl.checkAccountAtStart(); return std::optional<Error>(); }, {}); });
}

SyncEngine::~SyncEngine()
{
    impl_->owner = nullptr;
    impl_->state.onChange_ = nullptr;
}

SyncEngine::State& SyncEngine::state()
{
    return impl_->state;
}

const std::shared_ptr<Database>& SyncEngine::database() const
{
    return impl_->database;
}

void SyncEngine::fetchChanges(FetchChangesOptions, Completion completion)
{
    impl_->post([completion = std::move(completion)](Impl& impl) {
        impl.operate([&impl] { return impl.runFetch(); }, completion);
    });
}

void SyncEngine::sendChanges(SendChangesOptions options, Completion completion)
{
    impl_->post([options, completion = std::move(completion)](Impl& impl) {
        impl.operate([&impl, &options] { return impl.runSend(options); }, completion);
    });
}

}  // namespace platform::cloud
