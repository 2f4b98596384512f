#include "platform/cloud/cloud_error.h"

namespace platform::cloud {

namespace {

std::string describe(ErrorCode code)
{
    switch (code) {
    case ErrorCode::internalError: return "The cloud database failed.";
    case ErrorCode::partialFailure: return "Some changes could not be made.";
    case ErrorCode::networkUnavailable: return "The cloud database cannot be reached.";
    case ErrorCode::networkFailure: return "The connection to the cloud database failed.";
    case ErrorCode::badContainer: return "The container identifier is not valid.";
    case ErrorCode::serviceUnavailable: return "The cloud database is busy. Try again later.";
    case ErrorCode::requestRateLimited: return "Too many requests. Try again later.";
    case ErrorCode::notAuthenticated: return "No account is signed in.";
    case ErrorCode::unknownItem: return "The record does not exist on the server.";
    case ErrorCode::serverRecordChanged: return "The record was changed on the server.";
    case ErrorCode::assetFileNotFound: return "An asset file of the record could not be read.";
    case ErrorCode::zoneBusy: return "The record zone is busy. Try again later.";
    case ErrorCode::badDatabase: return "The database cannot be used.";
    case ErrorCode::quotaExceeded: return "The account's storage is full.";
    case ErrorCode::zoneNotFound: return "The record zone does not exist.";
    }
    return "The cloud operation failed (error " + std::to_string(static_cast<int>(code)) + ").";
}

}  // namespace

Error::Error(ErrorCode code) : code(code), localizedDescription(describe(code)) {}

Error::Error(ErrorCode code, std::string localizedDescription)
    : code(code), localizedDescription(std::move(localizedDescription))
{
}

bool Error::isTransient() const
{
    switch (code) {
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::zoneBusy:
        return true;
    default:
        return false;
    }
}

}  // namespace platform::cloud
