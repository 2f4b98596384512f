#pragma once

// The Scheduler over the Qt event loop: timers are QTimers living on the main thread, and
// posted work is a queued call on the same loop, so everything runs where the program's
// components live. Background work runs on a small pool of threads for each lane, and its
// result is applied on the same loop, in the order the work finished. Main thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/scheduler.h"

class QThreadPool;

namespace platform::linux_desktop {

class MainLoopInbox;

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
    using Scheduler::runInBackground;
    void runInBackground(BackgroundLane lane, std::function<void()> work, std::function<void()> apply) override;

    // For quitting: waits for the background work that is running, drops what has not
    // started, and refuses (drops) any asked for later. The applies of that work never run.
    void drain();

    // How many times a timer or a piece of delayed work has fired so far (tests: what woke
    // the program).
    std::uint64_t timerFirings() const { return *firings_; }

private:
    std::shared_ptr<std::uint64_t> firings_ = std::make_shared<std::uint64_t>(0);
    // Parent of the timers and context of the posted calls: destroying the scheduler stops
    // whatever it still had pending.
    MainLoopInbox* context_;
    // One pool for each lane. The general lane has two threads: an image copy is worked on
    // while the next one is taken in, and no more than two decoded images are held at once. A
    // database that does not answer, or a clipboard owner, holds up only its own lane, whose
    // one thread keeps the work in order.
    std::array<QThreadPool*, 3> pools_;
    bool drained_ = false;
};

}  // namespace platform::linux_desktop
