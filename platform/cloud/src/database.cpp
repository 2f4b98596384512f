#include "platform/cloud/database.h"

#include "database_impl.h"
#include "postgres_record_store.h"
#include "sqlite_record_store.h"

namespace platform::cloud {

Database::Impl::Impl(std::string identifier, Scheduler& scheduler, CloudConfiguration configuration)
    : identifier(std::move(identifier)), scheduler(scheduler), configuration(std::move(configuration))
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
    openStore.reset();
}

std::variant<RecordStore*, Error> Database::Impl::store()
{
    if (!hasValidIdentifier())
        return Error(ErrorCode::badContainer);
    if (!signedIn())
        return Error(ErrorCode::notAuthenticated);
    if (!openStore) {
        auto opened = configuration.server ? PostgresRecordStore::open(*configuration.server, identifier)
                                           : SqliteRecordStore::open(*configuration.databaseFolder, identifier);
        if (auto* error = std::get_if<Error>(&opened))
            return *error;
        openStore = std::move(std::get<std::unique_ptr<RecordStore>>(opened));
        openStore->beforeCommit = beforeCommit;
    }
    return openStore.get();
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
    if (impl_->openStore)
        impl_->openStore->beforeCommit = impl_->beforeCommit;
}

std::optional<std::string> Database::verifyIntegrityForTesting()
{
    auto store = impl_->store();
    if (auto* error = std::get_if<Error>(&store))
        return error->localizedDescription;
    return std::get<RecordStore*>(store)->verifyIntegrity();
}

}  // namespace platform::cloud
