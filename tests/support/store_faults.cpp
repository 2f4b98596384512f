#include "support/store_faults.h"

#include "platform/cloud/record_store.h"

namespace cloudtest {

using namespace platform::cloud;

namespace {

class FaultyStore final : public RecordStore {
public:
    FaultyStore(std::unique_ptr<RecordStore> inner, std::shared_ptr<StoreFaults> faults)
        : inner_(std::move(inner)), faults_(std::move(faults))
    {
        accountID_ = inner_->accountID();
    }

    platform::Result<Changes, Error> fetchChanges(std::optional<long long> databaseToken, const ZoneToken& zoneToken,
                                                  const std::string& device) override
    {
        if (auto code = faults_->takeFetchFailure())
            return Error(*code);
        return inner().fetchChanges(databaseToken, zoneToken, device);
    }

    platform::Result<SaveOutcome, Error> saveRecord(const Record& record, const std::string& device,
                                                    double now) override
    {
        if (auto code = faults_->takeWriteFailure())
            return platform::failure(Error(*code));
        if (auto code = faults_->takeSaveFailure(record.recordID())) {
            Error error(*code);
            if (*code == ErrorCode::serverRecordChanged)
                if (auto server = inner().loadRecord(record.recordID()); server.ok())
                    error.serverRecord = std::move(*server);
            return SaveOutcome(std::move(error));
        }
        return inner().saveRecord(record, device, now);
    }

    platform::Result<DeleteOutcome, Error> deleteRecord(const RecordID& recordID, const std::string& device) override
    {
        if (auto code = faults_->takeWriteFailure())
            return platform::failure(Error(*code));
        return inner().deleteRecord(recordID, device);
    }

    platform::Result<void, Error> saveZone(const RecordZone& zone, const std::string& device) override
    {
        if (auto code = faults_->takeWriteFailure())
            return Error(*code);
        return inner().saveZone(zone, device);
    }

    platform::Result<std::optional<Record>, Error> loadRecord(const RecordID& recordID) override
    {
        return inner().loadRecord(recordID);
    }

    std::optional<std::string> verifyIntegrity() override { return inner().verifyIntegrity(); }

private:
    // The database sets its hooks on the store it holds, this one: the real store gets them too.
    RecordStore& inner()
    {
        inner_->beforeCommit = beforeCommit;
        inner_->replyTimeout = replyTimeout;
        return *inner_;
    }

    std::unique_ptr<RecordStore> inner_;
    std::shared_ptr<StoreFaults> faults_;
};

}  // namespace

std::shared_ptr<StoreFaults> StoreFaults::installOn(Database& database)
{
    auto faults = std::make_shared<StoreFaults>();
    database.wrapStoreForTesting([faults](std::unique_ptr<RecordStore> store) -> std::unique_ptr<RecordStore> {
        return std::make_unique<FaultyStore>(std::move(store), faults);
    });
    return faults;
}

void StoreFaults::failNextSave(const RecordID& recordID, ErrorCode code)
{
    std::lock_guard lock(mutex_);
    saveFailures_[recordID].push_back(code);
}

void StoreFaults::failNextFetch(ErrorCode code)
{
    std::lock_guard lock(mutex_);
    nextFetchFailure_ = code;
}

void StoreFaults::failNextSend(ErrorCode code)
{
    std::lock_guard lock(mutex_);
    nextSendFailure_ = code;
}

void StoreFaults::setUnreachable(bool unreachable)
{
    std::lock_guard lock(mutex_);
    unreachable_ = unreachable;
}

std::optional<ErrorCode> StoreFaults::takeSaveFailure(const RecordID& recordID)
{
    std::lock_guard lock(mutex_);
    auto it = saveFailures_.find(recordID);
    if (it == saveFailures_.end())
        return std::nullopt;
    const ErrorCode code = it->second.front();
    it->second.pop_front();
    if (it->second.empty())
        saveFailures_.erase(it);
    return code;
}

std::optional<ErrorCode> StoreFaults::takeFetchFailure()
{
    std::lock_guard lock(mutex_);
    if (unreachable_)
        return ErrorCode::networkUnavailable;
    return std::exchange(nextFetchFailure_, std::nullopt);
}

std::optional<ErrorCode> StoreFaults::takeWriteFailure()
{
    std::lock_guard lock(mutex_);
    if (unreachable_)
        return ErrorCode::networkUnavailable;
    return std::exchange(nextSendFailure_, std::nullopt);
}

}  // namespace cloudtest
