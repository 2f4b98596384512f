#pragma once

// The simulated login-item service. Registering enables the item and unregistering removes
// it, unless the test scripted another outcome for the next call: the system asking for the
// user's approval, or a failure.

#include <deque>
#include <optional>
#include <utility>

#include "platform/login_items.h"

namespace platform::sim {

class SimLoginItems final : public LoginItems {
public:
    struct Outcome {
        std::optional<LoginItemStatus> status;  // the status afterwards; absent: as it was
        std::optional<LoginItemError> error;  // set: the call fails with it

        static Outcome succeeds(LoginItemStatus status) { return {status, std::nullopt}; }
        static Outcome needsApproval() { return {LoginItemStatus::requiresApproval, std::nullopt}; }
        static Outcome fails(LoginItemError error, std::optional<LoginItemStatus> status = std::nullopt)
        {
            return {status, std::move(error)};
        }
    };

    LoginItemStatus status() const override { return status_; }
    Result<void, LoginItemError> registerItem() override;
    Result<void, LoginItemError> unregisterItem() override;

    // The user changing the item in the system settings.
    void setStatus(LoginItemStatus status) { status_ = status; }
    void scriptNextRegister(Outcome outcome) { registerScript_.push_back(std::move(outcome)); }
    void scriptNextUnregister(Outcome outcome) { unregisterScript_.push_back(std::move(outcome)); }

    int registerCount() const { return registerCount_; }
    int unregisterCount() const { return unregisterCount_; }

private:
    Result<void, LoginItemError> apply(std::deque<Outcome>& script, Outcome fallback);

    LoginItemStatus status_ = LoginItemStatus::notRegistered;
    std::deque<Outcome> registerScript_;
    std::deque<Outcome> unregisterScript_;
    int registerCount_ = 0;
    int unregisterCount_ = 0;
};

}  // namespace platform::sim
