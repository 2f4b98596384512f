#pragma once

// Inside this library only: how the store's parts carry a failure to the edge of each public
// operation of RecordStore, which turns it into an error value (storeOperation).

#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>

#include "platform/cloud/cloud_error.h"
#include "platform/result.h"

namespace platform::cloud {

// A failure of the store (SQLite, the server, the file system), carried to the edge of each
// public operation.
struct StoreFailure {
    Error error;
};

// A failure that belongs to one record rather than to the store: the record's data, its
// zone, its change tag or its asset.
struct RecordFailure {
    Error error;
};

// A file-system failure of the store: what failed, with the system's reason.
[[noreturn]] inline void failFiles(const std::string& what, std::error_code error)
{
    throw StoreFailure{Error(ErrorCode::internalError, what + ": " + error.message() + ".")};
}

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T, Error>> : std::true_type {};

}  // namespace detail

// Runs the body of one public store operation and gives back what it returns, or the failure
// it threw. A record's failure becomes the record's outcome where the body returns one (a
// write: Result<Result<...>, Error>), and the operation's error elsewhere; a store's failure,
// or a file-system error that escaped, is always the operation's error.
template <typename Outcome, typename Body>
Result<Outcome, Error> storeOperation(Body&& body)
{
    try {
        if constexpr (std::is_void_v<Outcome>) {
            body();
            return {};
        } else {
            return body();
        }
    } catch (const RecordFailure& failure) {
        if constexpr (detail::IsResult<Outcome>::value)
            return Outcome(failure.error);
        else
            return platform::failure(failure.error);
    } catch (const StoreFailure& failure) {
        return platform::failure(failure.error);
    } catch (const std::filesystem::filesystem_error& error) {
        return platform::failure(Error(ErrorCode::internalError, std::string("The cloud database folder cannot be used: ") +
                                                                     error.code().message() + "."));
    }
}

}  // namespace platform::cloud
