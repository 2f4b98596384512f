#include "sim_hot_keys.h"

#include <algorithm>

namespace platform::sim {

std::optional<HotKeyRef> SimHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id)
{
    if (desktop_.shortcutsHeldElsewhere.contains({keyCode, modifiers}))
        return std::nullopt;
    const bool taken = std::any_of(desktop_.hotKeyRegistrations.begin(), desktop_.hotKeyRegistrations.end(),
                                   [&](const auto& entry) {
                                       return entry.second.keyCode == keyCode && entry.second.modifiers == modifiers;
                                   });
    if (taken)
        return std::nullopt;
    const auto value = desktop_.nextHandle++;
    desktop_.hotKeyRegistrations.emplace(value, HotKeyRegistration{keyCode, modifiers, id});
    return HotKeyRef{value};
}

void SimHotKeys::unregisterHotKey(HotKeyRef ref)
{
    desktop_.hotKeyRegistrations.erase(ref.value);
}

}  // namespace platform::sim
