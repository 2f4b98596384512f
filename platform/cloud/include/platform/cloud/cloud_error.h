#pragma once

// Errors of the cloud database and its sync engine. The codes keep the platform's numbers,
// so code that reacts to them reads the same as on the platform; a code outside this list
// may still arrive (cast from its number) and is handled like any unnamed one.

#include <optional>
#include <string>

#include "platform/cloud/record.h"

namespace platform::cloud {

enum class ErrorCode : int {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    badContainer = 5,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    notAuthenticated = 9,
    unknownItem = 11,
    serverRecordChanged = 14,
    assetFileNotFound = 16,
    zoneBusy = 23,
    badDatabase = 24,
    quotaExceeded = 25,
    zoneNotFound = 26,
};

// Why a server's database is not used (badDatabase): it is not set up for the program, or a
// sync over it would let roles read or change rows that are not theirs.
enum class DatabaseRefusal {
    notSetUp,        // the administrator's one-time set-up has not been run in the database
    privilegedRole,  // the connected role is a superuser or gets past row-level security
    ownsTables,      // the connected role owns the tables (or may act as their owner)
    unprotected,     // row-level security is not forced, or the owner is a role someone logs in as
};

struct Error {
    ErrorCode code;
    std::string localizedDescription;
    // With serverRecordChanged: the server's current version of the record, when it has one.
    std::optional<Record> serverRecord;
    // With badDatabase from a server: why it is not used.
    std::optional<DatabaseRefusal> refusal;

    explicit Error(ErrorCode code);
    Error(ErrorCode code, std::string localizedDescription);

    // The failures the engine retries by itself: the change stays pending.
    bool isTransient() const;
};

}  // namespace platform::cloud
