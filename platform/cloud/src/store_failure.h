#pragma once

// Inside this library only: how the store's parts carry a failure to the edge of each public
// operation of RecordStore, which turns it into an error value.

#include <string>
#include <system_error>

#include "platform/cloud/cloud_error.h"

namespace platform::cloud {

// A failure of SQLite or the file system, carried to the edge of each public operation.
struct StoreFailure {
    Error error;
};

// A failure that belongs to one record rather than to the store.
struct RecordFailure {
    Error error;
};


// A file-system failure of the store: what failed, with the system's reason.
[[noreturn]] inline void failFiles(const std::string& what, std::error_code error)
{
    throw StoreFailure{Error(ErrorCode::internalError, what + ": " + error.message() + ".")};
}

}  // namespace platform::cloud
