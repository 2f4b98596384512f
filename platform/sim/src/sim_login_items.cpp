#include "platform/sim/sim_login_items.h"

namespace platform::sim {

Result<void, LoginItemError> SimLoginItems::apply(std::deque<Outcome>& script, Outcome fallback)
{
    Outcome outcome = std::move(fallback);
    if (!script.empty()) {
        outcome = std::move(script.front());
        script.pop_front();
    }
    if (outcome.status)
        status_ = *outcome.status;
    if (outcome.error)
        return *outcome.error;
    return {};
}

Result<void, LoginItemError> SimLoginItems::registerItem()
{
    ++registerCount_;
    return apply(registerScript_, Outcome::succeeds(LoginItemStatus::enabled));
}

Result<void, LoginItemError> SimLoginItems::unregisterItem()
{
    ++unregisterCount_;
    return apply(unregisterScript_, Outcome::succeeds(LoginItemStatus::notRegistered));
}

}  // namespace platform::sim
