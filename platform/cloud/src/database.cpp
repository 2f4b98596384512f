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
    return Snapshot{configuration, configurationGeneration, beforeCommit, serverReplyTimeout};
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
        if (auto* error = std::get_if<Error>(&opened))
            return *error;
        openStore_ = std::move(std::get<std::unique_ptr<RecordStore>>(opened));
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

std::optional<ErrorCode> Database::Impl::takeSaveFailure(const RecordID& recordID)
{
    auto it = saveFailures.find(recordID);
    if (it == saveFailures.end())
        return std::nullopt;
    const ErrorCode code = it->second.front();
    it->second.pop_front();
    if (it->second.empty())
        saveFailures.erase(it);
    return code;
}

void Database::Impl::restoreSaveFailure(const RecordID& recordID, ErrorCode code)
{
    saveFailures[recordID].push_front(code);
}

std::optional<Error> Database::Impl::takeRequestFailure(bool send)
{
    if (unreachable)
        return Error(ErrorCode::networkUnavailable);
    auto& next = send ? nextSendFailure : nextFetchFailure;
    if (!next)
        return std::nullopt;
    Error error(*next);
    next.reset();
    return error;
}

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Database::~Database() = default;

void Database::failNextSaveForTesting(const RecordID& recordID, ErrorCode code)
{
    impl_->saveFailures[recordID].push_back(code);
}

void Database::failNextFetchForTesting(ErrorCode code)
{
    impl_->nextFetchFailure = code;
}

void Database::failNextSendForTesting(ErrorCode code)
{
    impl_->nextSendFailure = code;
}

void Database::setUnreachableForTesting(bool unreachable)
{
    impl_->unreachable = unreachable;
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
    if (auto* error = std::get_if<Error>(&store))
        return error->localizedDescription;
    return std::get<RecordStore*>(store)->verifyIntegrity();
}

}  // namespace platform::cloud
