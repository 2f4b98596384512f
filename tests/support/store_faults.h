#pragma once

// Failures a cloud test makes the database give: a store of the test's, put between the sync
// engines and the real store of one database (Database::wrapStoreForTesting), that fails the
// calls the test asked to fail and passes every other one through. The test arms it on its
// thread while the store works on another over the real backend, so it is thread-safe.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/database.h"
#include "platform/cloud/record_id.h"

namespace cloudtest {

class StoreFaults final {
public:
    // Wraps every store the database opens from now on (an open one is opened again).
    static std::shared_ptr<StoreFaults> installOn(platform::cloud::Database& database);

    // The next save of that record fails with the code, as that record's failure; each call
    // adds one. serverRecordChanged carries the server's record, as a real conflict does.
    void failNextSave(const platform::cloud::RecordID& recordID, platform::cloud::ErrorCode code);
    // The next fetch fails as a whole with the code.
    void failNextFetch(platform::cloud::ErrorCode code);
    // The next send that writes anything fails as a whole with the code, at its first write.
    void failNextSend(platform::cloud::ErrorCode code);
    // While unreachable, every fetch and every write fails with networkUnavailable.
    void setUnreachable(bool unreachable);

    // For the wrapping store: the failure for this call, taken.
    std::optional<platform::cloud::ErrorCode> takeSaveFailure(const platform::cloud::RecordID& recordID);
    std::optional<platform::cloud::ErrorCode> takeFetchFailure();
    std::optional<platform::cloud::ErrorCode> takeWriteFailure();

private:
    std::mutex mutex_;
    std::map<platform::cloud::RecordID, std::deque<platform::cloud::ErrorCode>> saveFailures_;
    std::optional<platform::cloud::ErrorCode> nextFetchFailure_;
    std::optional<platform::cloud::ErrorCode> nextSendFailure_;
    bool unreachable_ = false;
};

}  // namespace cloudtest
