#include "platform/sim/sim_bundle_info.h"

namespace platform::sim {

std::optional<std::string> SimBundleInfo::string(std::string_view key) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&it->second))
        return *text;
    return std::nullopt;
}

void SimBundleInfo::remove(std::string_view key)
{
    if (auto it = values_.find(key); it != values_.end())
        values_.erase(it);
}

}  // namespace platform::sim
