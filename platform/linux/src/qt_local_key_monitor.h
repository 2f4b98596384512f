#pragma once

// Key-downs addressed to the program's own windows, taken from Qt's event stream before
// any widget sees them; the X key code and state Qt carries are translated as the global
// keyboard's are. Main thread only.

#include <map>
#include <memory>

#include "platform/local_key_monitor.h"

namespace platform::linux_desktop {

class X11Connection;

class QtLocalKeyMonitor final : public LocalKeyMonitor {
public:
    explicit QtLocalKeyMonitor(std::shared_ptr<X11Connection> connection);
    ~QtLocalKeyMonitor() override;
    QtLocalKeyMonitor(const QtLocalKeyMonitor&) = delete;
    QtLocalKeyMonitor& operator=(const QtLocalKeyMonitor&) = delete;

    std::optional<Subscription> addKeyDownMonitor(std::function<KeyDisposition(const KeyEvent&)> handler) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
