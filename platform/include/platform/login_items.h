#pragma once

// Starting the program when the user logs in.

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/result.h"

namespace platform {

enum class LoginItemStatus {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,  // registered, but the user has to allow it in the system settings
    notFound = 3,
};

// Why a change of the login item did not go through; the program words it for the user.
struct LoginItemError {
    enum class Reason {
        noConfigurationFolder,  // there is nowhere to keep the item
        programNotNameable,     // the program's location cannot be written into the item
        folderNotMade,          // the folder of the items cannot be made
        itemNotWritten,
        itemNotRemoved,
    };
    Reason reason = Reason::itemNotWritten;
    // The system's error behind it (an errno value), when there is one.
    std::error_code cause;
    // The folder the item lives in, when known: what the user can look at.
    std::filesystem::path folder;

    friend bool operator==(const LoginItemError&, const LoginItemError&) = default;
};

class LoginItems {
public:
    virtual ~LoginItems() = default;

    virtual LoginItemStatus status() const = 0;
    // Each answers the error when the change did not go through.
    virtual Result<void, LoginItemError> registerItem() = 0;
    virtual Result<void, LoginItemError> unregisterItem() = 0;
};

}  // namespace platform
