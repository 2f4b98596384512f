#include "platform/sim/sim_login_items.h"

namespace platform::sim {

std::optional<LoginItemError> SimLoginItems::apply(std::deque<Outcome>& script, Outcome fallback)
{
    Outcome outcome = std::move(fallback);
    if (!script.empty()) {
        outcome = std::move(script.front());
        script.pop_front();
    }
    if (outcome.status)
        status_ = *outcome.status;
    return outcome.error;
}

std::optional<LoginItemError> SimLoginItems::registerItem()
{
    ++registerCount_;
    return apply(registerScript_, Outcome::succeeds(LoginItemStatus::enabled));
}

std::optional<LoginItemError> SimLoginItems::unregisterItem()
{
    ++unregisterCount_;
    return apply(unregisterScript_, Outcome::succeeds(LoginItemStatus::notRegistered));
}

}  // namespace platform::sim
