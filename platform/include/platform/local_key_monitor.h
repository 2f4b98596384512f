#pragma once

// Key-downs addressed to the program's own windows, seen before the window handles them.

#include <functional>
#include <optional>

#include "platform/key_event.h"
#include "platform/subscription.h"

namespace platform {

enum class KeyDisposition { pass, consume };

class LocalKeyMonitor {
public:
    virtual ~LocalKeyMonitor() = default;

    // Runs the handler for each key-down that reaches one of the program's windows; a
    // consumed key goes no further. Monitors added later run first. Absent when the monitor
    // cannot be added.
    [[nodiscard]] virtual std::optional<Subscription> addKeyDownMonitor(
        std::function<KeyDisposition(const KeyEvent&)> handler) = 0;
};

}  // namespace platform
