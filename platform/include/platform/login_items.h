#pragma once

// Starting the program when the user logs in.

#include <optional>
#include <string>

namespace platform {

enum class LoginItemStatus {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,  // registered, but the user has to allow it in the system settings
    notFound = 3,
};

struct LoginItemError {
    std::string localizedDescription;
    friend bool operator==(const LoginItemError&, const LoginItemError&) = default;
};

class LoginItems {
public:
    virtual ~LoginItems() = default;

    virtual LoginItemStatus status() const = 0;
    // Each answers the error when the change did not go through, nothing when it did.
    virtual std::optional<LoginItemError> registerItem() = 0;
    virtual std::optional<LoginItemError> unregisterItem() = 0;
};

}  // namespace platform
