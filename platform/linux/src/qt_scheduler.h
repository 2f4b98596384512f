#pragma once

// The Scheduler over the Qt event loop: timers are QTimers living on the main thread, and
// posted work is a queued call on the same loop, so everything runs where the program's
// components live. Main thread only.

#include "platform/scheduler.h"

class QObject;

namespace platform::linux_desktop {

class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    double now() const override;
    std::shared_ptr<Timer> scheduleRepeating(double interval, std::function<void()> block) override;
    std::shared_ptr<WorkItem> scheduleAfter(double delay, std::function<void()> block) override;
    void post(std::function<void()> block) override;

private:
    // Parent of the timers and context of the posted calls: destroying the scheduler stops
    // whatever it still had pending.
    QObject* context_;
};

}  // namespace platform::linux_desktop
