#include "platform/cloud/database.h"

#include <utility>

#include "database_impl.h"
#include "postgres_record_store.h"
#include "sqlite_record_store.h"

namespace platform::cloud {

void OperationLane::enqueue(std::function<void(Finish)> start)
{
    waiting_.push_back(std::move(start));
    startNext();
}

void OperationLane::startNext()
{
    if (busy_ || waiting_.empty())
        return;
    busy_ = true;
    auto start = std::move(waiting_.front());
    waiting_.pop_front();
    // Started from the loop, never from inside the call that asked for it or the finish
    // of the one before.
    scheduler_.post([weak = guard_.watch(this), start = std::move(start)] {
        auto finished = std::make_shared<bool>(false);
        start([weak, finished] {
            if (std::exchange(*finished, true))
                return;
            if (auto lane = weak.lock()) {
                lane->busy_ = false;
                lane->startNext();
            }
        });
    });
}

Database::Impl::Impl(std::string identifier, Scheduler& scheduler, CloudConfiguration configuration)
    : identifier(std::move(identifier)),
      scheduler(scheduler),
      configuration(std::move(configuration)),
      lane(std::make_unique<OperationLane>(scheduler))
{
}

bool Database::Impl::hasValidIdentifier() const
{
    if (identifier.empty() || identifier.size() > 200 || identifier.front() == '.')
        return false;
    for (const char c : identifier) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

void Database::Impl::setConfiguration(CloudConfiguration newConfiguration)
{
    configuration = std::move(newConfiguration);
    ++configurationGeneration;
}

Database::Impl::Snapshot Database::Impl::snapshot() const
{
    return Snapshot{configuration, configurationGeneration, beforeCommit, serverReplyTimeout, wrapStore};
}

Database::Impl::StoreAccess Database::Impl::storeFor(const Snapshot& snapshot)
{
    // A store opened under an older configuration is done with, whatever comes next.
    if (openStore_ && openGeneration_ != snapshot.generation)
        openStore_.reset();
    if (!hasValidIdentifier())
        return Error(ErrorCode::badContainer);
    if (!snapshot.configuration.signedIn())
        return Error(ErrorCode::notAuthenticated);
    if (!openStore_) {
        const auto& configuration = snapshot.configuration;
        auto opened = configuration.server ? PostgresRecordStore::open(*configuration.server, identifier,
                                                                       snapshot.serverReplyTimeout)
                                           : SqliteRecordStore::open(*configuration.databaseFolder, identifier);
        if (!opened.ok())
            return std::move(opened).error();
        openStore_ = std::move(*opened);
        if (snapshot.wrapStore)
            openStore_ = snapshot.wrapStore(std::move(openStore_));
        openGeneration_ = snapshot.generation;
    }
    openStore_->beforeCommit = snapshot.beforeCommit;
    openStore_->replyTimeout = snapshot.serverReplyTimeout;
    return openStore_.get();
}

void Database::Impl::runOnStore(const std::shared_ptr<Database>& database, std::function<void(StoreAccess)> work,
                                std::function<void()> apply)
{
    Impl& impl = database->impl();
    // The apply holds the database, so the work's reference to it stays good.
    impl.scheduler.runInBackground(
        BackgroundLane::database, [&impl, snapshot = impl.snapshot(), work = std::move(work)] { work(impl.storeFor(snapshot)); },
        [database, apply = std::move(apply)] { apply(); });
}

Database::Impl::StoreAccess Database::Impl::storeNow()
{
    return storeFor(snapshot());
}

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Database::~Database() = default;

void Database::wrapStoreForTesting(StoreWrapper wrap)
{
    impl_->wrapStore = std::move(wrap);
    // A store opened before is opened again, wrapped.
    ++impl_->configurationGeneration;
}

void Database::setBeforeCommitForTesting(std::function<void()> hook)
{
    impl_->beforeCommit = std::move(hook);
}

void Database::setServerReplyTimeoutForTesting(double seconds)
{
    impl_->serverReplyTimeout = seconds;
}

std::optional<std::string> Database::verifyIntegrityForTesting()
{
    auto store = impl_->storeNow();
    if (!store.ok())
        return store.error().localizedDescription;
    return (*store)->verifyIntegrity();
}

}  // namespace platform::cloud
