#pragma once

// Inside this library only: what a Database holds. The store opens on first use and stays
// open; while it cannot be opened every use reports why, and the next use tries again.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/cloud/cloud_configuration.h"
#include "platform/cloud/database.h"
#include "platform/scheduler.h"
#include "record_store.h"

namespace platform::cloud {

struct Database::Impl {
    Impl(std::string identifier, Scheduler& scheduler, CloudConfiguration configuration);

    // Signed in: the configuration names a database folder or a server.
    bool signedIn() const { return configuration.signedIn(); }
    // An identifier is also a file name: letters, digits, '.', '-' and '_', not starting with '.'.
    bool hasValidIdentifier() const;
    void setConfiguration(CloudConfiguration configuration);

    // Only while signed in.
    std::variant<RecordStore*, Error> store();

    // The test hooks' failures, taken when they apply.
    std::optional<ErrorCode> takeSaveFailure(const RecordID& recordID);
    std::optional<Error> takeRequestFailure(bool send);

    std::string identifier;
    Scheduler& scheduler;
    CloudConfiguration configuration;
    std::unique_ptr<RecordStore> openStore;

    std::map<RecordID, std::deque<ErrorCode>> saveFailures;
    std::optional<ErrorCode> nextFetchFailure;
    std::optional<ErrorCode> nextSendFailure;
    bool unreachable = false;
    std::function<void()> beforeCommit;
};

}  // namespace platform::cloud
