#include "sim_local_key_monitor.h"

namespace platform::sim {

std::optional<Subscription> SimLocalKeyMonitor::addKeyDownMonitor(std::function<KeyDisposition(const KeyEvent&)> handler)
{
    const auto handle = desktop_.nextHandle++;
    desktop_.localMonitors.emplace_back(handle, std::move(handler));
    return Subscription([weak = desktop_.watch(), handle] {
        if (auto desktop = weak.lock())
            std::erase_if(desktop->localMonitors, [&](const auto& monitor) { return monitor.first == handle; });
    });
}

}  // namespace platform::sim
