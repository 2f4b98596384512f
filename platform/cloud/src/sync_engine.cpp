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
    // Ends an operation, once, on the main loop: with its outcome as a whole.
    using Outcome = Result<void, Error>;
    using Done = std::function<void(Outcome)>;
    using StoreAccess = Database::Impl::StoreAccess;
    // The account of the opened store, or why it cannot be opened.
    using Opened = Result<std::string, Error>;
    using ZoneTokens = std::vector<std::pair<RecordZoneID, long long>>;

    Impl(SyncEngine& owner, Configuration& configuration)
        : owner(owner.guard_.watch(&owner)),
          database(std::move(configuration.database)),
          delegate(configuration.delegate),
          state(configuration.stateSerialization)
    {
    }

    Scheduler& scheduler() { return database->impl().scheduler; }
    bool alive() const { return !owner.expired(); }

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
            delegate->handleEvent(event, *owner.lock());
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

    // One operation, queued behind the database's earlier ones: its events, then the state
    // update, then the completion. The body runs on the main loop and ends it through done.
    void operate(std::function<void(Impl&, Done)> body, Completion completion)
    {
        database->impl().lane->enqueue([weak = weak_from_this(), body = std::move(body),
                                        completion = std::move(completion)](OperationLane::Finish finish) {
            auto impl = weak.lock();
            if (!impl || !impl->alive()) {
                finish();
                return;
            }
            ++impl->running;
            // Holds the engine's state while the operation runs: the delegate may destroy
            // the engine meanwhile.
            body(*impl, [impl, completion, finish](Outcome outcome) {
                finish();
                --impl->running;
                if (!impl->alive())
                    return;
                if (impl->running == 0)
                    impl->flushState();
                if (impl->alive() && completion)
                    completion(std::move(outcome));
            });
        });
    }

    // Runs work with the store away from the main thread; then next gets its result on the
    // main loop, or the operation ends there once the engine is gone. Work sees only what it
    // was given: nothing of the engine.
    template <typename Result>
    void onStore(std::function<Result(const StoreAccess&)> work, std::function<void(Impl&, Result, Done)> next, Done done)
    {
        auto result = std::make_shared<std::optional<Result>>();
        Database::Impl::runOnStore(
            database, [result, work = std::move(work)](StoreAccess store) { *result = work(store); },
            [self = shared_from_this(), result, next = std::move(next), done = std::move(done)] {
                if (!self->alive()) {
                    done({});
                    return;
                }
                next(*self, std::move(**result), done);
            });
    }

    static Opened accountOf(const StoreAccess& store)
    {
        if (!store.ok())
            return store.error();
        return (*store)->accountID();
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

    void checkAccountAtStart(const Done& done)
    {
        auto& db = database->impl();
        if (!db.hasValidIdentifier())
            return done({});
        if (!db.signedIn()) {
            checkAccount(std::nullopt);
            return done({});
        }
        onStore<Opened>(
            &accountOf,
            [](Impl& impl, Opened opened, const Done& done) {
                if (opened.ok())
                    impl.checkAccount(*opened);
                done({});
            },
            done);
    }

    // Everything a fetch or send needs before it touches records: a usable container, an
    // account, a reachable and readable database. Then next, with the account checked.
    void prepare(const Done& done, std::function<void(Impl&, const Done&)> next)
    {
        auto& db = database->impl();
        if (!db.hasValidIdentifier())
            return done(Error(ErrorCode::badContainer));
        if (!db.signedIn()) {
            checkAccount(std::nullopt);
            return done(Error(ErrorCode::notAuthenticated));
        }
        onStore<Opened>(
            &accountOf,
            [next = std::move(next)](Impl& impl, Opened opened, const Done& done) {
                if (!opened.ok())
                    return done(std::move(opened).error());
                impl.checkAccount(*opened);
                if (!impl.alive())
                    return done({});
                next(impl, done);
            },
            done);
    }

    static std::optional<long long> tokenIn(const ZoneTokens& tokens, const RecordZoneID& zone)
    {
        for (const auto& [id, token] : tokens)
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

    using Read = Result<RecordStore::Changes, Error>;

    void runFetch(const Done& done)
    {
        prepare(done, [](Impl& impl, const Done& done) {
            impl.onStore<Read>(
                [databaseToken = impl.state.databaseToken_, tokens = impl.state.zoneTokens_,
                 device = impl.state.deviceID_](const StoreAccess& store) -> Read {
                    if (!store.ok())
                        return store.error();
                    return (*store)->fetchChanges(
                        databaseToken, [&tokens](const RecordZoneID& zone) { return tokenIn(tokens, zone); }, device);
                },
                [](Impl& impl, Read read, const Done& done) { done(impl.applyFetched(read)); }, done);
        });
    }

    Outcome applyFetched(Read& read)
    {
        if (!read.ok())
            return read.error();
        auto& changes = *read;

        if (!changes.changedZones.empty()) {
            Event::FetchedDatabaseChanges event;
            for (auto& zone : changes.changedZones)
                event.modifications.push_back({std::move(zone)});
            deliver(event);
        }
        for (auto& zone : changes.zones) {
            if (!alive())
                return {};
            if (zone.modifications.empty() && zone.deletions.empty())
                continue;
            deliver(Event::FetchedRecordZoneChanges{std::move(zone.modifications), std::move(zone.deletions)});
        }
        if (!alive())
            return {};

        bool changed = state.databaseToken_ != changes.databaseToken;
        state.databaseToken_ = changes.databaseToken;
        for (const auto& zone : changes.zones)
            changed = setZoneToken(zone.zoneID, changes.recordToken) || changed;
        if (changed)
            markStateChanged();
        return {};
    }

    void runSend(const SendChangesOptions& options, const Done& done)
    {
        // Zones first: the records may need them.
        prepare(done, [options](Impl& impl, const Done& done) { impl.sendZones(options, done); });
    }

    struct ZonesSent {
        std::size_t saved = 0;  // the first this many went through
        std::optional<Error> failure;
    };

    void sendZones(const SendChangesOptions& options, const Done& done)
    {
        auto pending = state.databaseChanges_;
        if (pending.empty())
            return sendBatch(options, std::make_shared<std::set<RecordID>>(), done);
        onStore<ZonesSent>(
            [pending, device = state.deviceID_](const StoreAccess& access) {
                ZonesSent sent;
                if (!access.ok()) {
                    sent.failure = access.error();
                    return sent;
                }
                for (const auto& change : pending) {
                    auto saved = (*access)->saveZone(change.zone, device);
                    if (!saved.ok()) {
                        sent.failure = std::move(saved).error();
                        break;
                    }
                    ++sent.saved;
                }
                return sent;
            },
            [pending, options](Impl& impl, ZonesSent sent, const Done& done) {
                Event::SentDatabaseChanges event;
                const std::vector<PendingDatabaseChange> settled(pending.begin(),
                                                                 pending.begin() + static_cast<long>(sent.saved));
                for (const auto& change : settled)
                    event.savedZones.push_back(change.zone);
                impl.state.remove(settled);
                if (!event.savedZones.empty())
                    impl.deliver(event);
                if (sent.failure)
                    return done(std::move(*sent.failure));
                impl.sendBatch(options, std::make_shared<std::set<RecordID>>(), done);
            },
            done);
    }

    struct BatchSent {
        std::vector<RecordStore::SaveOutcome> saves;      // in order, up to a failure of the store
        std::vector<RecordStore::DeleteOutcome> deletes;  // likewise, only when every save was tried
        std::optional<Error> failure;
    };

    // Asks the delegate for a batch and sends it, then the next, until it gives none or
    // nothing new; attempted holds what this send already tried.
    void sendBatch(const SendChangesOptions& options, std::shared_ptr<std::set<RecordID>> attempted, const Done& done)
    {
        if (!alive() || !delegate)
            return done({});
        auto batch = delegate->nextRecordZoneChangeBatch(SendChangesContext{options}, *owner.lock());
        if (!alive() || !batch)
            return done({});

        auto take = [&](const RecordID& id) { return options.scope.contains(id) && attempted->insert(id).second; };
        std::vector<Record> saves;
        std::vector<RecordID> deletes;
        for (const auto& record : batch->recordsToSave)
            if (take(record.recordID()))
                saves.push_back(record);
        for (const auto& id : batch->recordIDsToDelete)
            if (take(id))
                deletes.push_back(id);
        if (saves.empty() && deletes.empty())
            return done({});

        onStore<BatchSent>(
            [saves, deletes, device = state.deviceID_, now = scheduler().now()](const StoreAccess& access) {
                BatchSent sent;
                if (!access.ok()) {
                    sent.failure = access.error();
                    return sent;
                }
                RecordStore& store = **access;
                for (const auto& record : saves) {
                    auto saved = store.saveRecord(record, device, now);
                    if (!saved.ok()) {
                        sent.failure = std::move(saved).error();
                        return sent;
                    }
                    sent.saves.push_back(std::move(*saved));
                }
                for (const auto& id : deletes) {
                    auto deleted = store.deleteRecord(id, device);
                    if (!deleted.ok()) {
                        sent.failure = std::move(deleted).error();
                        return sent;
                    }
                    sent.deletes.push_back(std::move(*deleted));
                }
                return sent;
            },
            [saves, deletes, pendingChanges = std::move(batch->pendingChanges), options, attempted](
                Impl& impl, BatchSent sent, const Done& done) {
                Event::SentRecordZoneChanges event;
                std::vector<PendingRecordZoneChange> settled;
                auto settle = [&](const RecordID& id) {
                    for (const auto& change : pendingChanges)
                        if (change.recordID == id)
                            settled.push_back(change);
                };
                for (std::size_t i = 0; i < sent.saves.size(); ++i) {
                    auto& saved = sent.saves[i];
                    const Record& record = saves[i];
                    if (saved.ok()) {
                        event.savedRecords.push_back(std::move(*saved));
                        settle(record.recordID());
                    } else {
                        if (!saved.error().isTransient())
                            settle(record.recordID());
                        event.failedRecordSaves.push_back({record, std::move(saved).error()});
                    }
                }
                for (std::size_t i = 0; i < sent.deletes.size(); ++i) {
                    auto& deleted = sent.deletes[i];
                    const RecordID& id = deletes[i];
                    if (deleted.ok()) {
                        event.deletedRecordIDs.push_back(id);
                        settle(id);
                    } else {
                        if (!deleted.error().isTransient())
                            settle(id);
                        event.failedRecordDeletes.push_back({id, std::move(deleted).error()});
                    }
                }

                // Out of the queue before the delegate hears of it, so that what it queues
                // again in response stays queued.
                impl.state.remove(settled);
                if (!event.savedRecords.empty() || !event.failedRecordSaves.empty() ||
                    !event.deletedRecordIDs.empty() || !event.failedRecordDeletes.empty())
                    impl.deliver(event);
                if (sent.failure)
                    return done(std::move(*sent.failure));
                impl.sendBatch(options, attempted, done);
            },
            done);
    }

    LifetimeWatch<SyncEngine> owner;  // expires when the engine goes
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
    impl_->operate([](Impl& impl, const Impl::Done& done) { impl.checkAccountAtStart(done); }, {});
}

SyncEngine::~SyncEngine()
{
    guard_.release();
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
    impl_->operate([](Impl& impl, const Impl::Done& done) { impl.runFetch(done); }, std::move(completion));
}

void SyncEngine::sendChanges(SendChangesOptions options, Completion completion)
{
    impl_->operate([options](Impl& impl, const Impl::Done& done) { impl.runSend(options, done); },
                   std::move(completion));
}

}  // namespace platform::cloud
