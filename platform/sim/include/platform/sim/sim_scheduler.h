#pragma once

// Virtual time for tests: nothing runs until the test advances the clock, and then every
// due timer, work item and posted block runs in time order (ties in the order scheduled).

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/scheduler.h"

namespace platform::sim {

class SimScheduler final : public Scheduler {
public:
    // 2026-01-01 00:00:00 UTC in seconds since 2001.
    static constexpr double defaultStart = 788918400.0;

    explicit SimScheduler(double start = defaultStart);
    ~SimScheduler() override;
    SimScheduler(const SimScheduler&) = delete;
    SimScheduler& operator=(const SimScheduler&) = delete;

    double now() const override { return now_; }
    std::shared_ptr<Timer> scheduleRepeating(double interval, std::function<void()> block) override;
    std::shared_ptr<WorkItem> scheduleAfter(double delay, std::function<void()> block) override;
    void post(std::function<void()> block) override;
    // The work runs on the main thread, queued like posted work, and its apply is posted right
    // after it; while background work is held it waits instead, until released. Every lane
    // runs this way.
    using Scheduler::runInBackground;
    void runInBackground(BackgroundLane lane, std::function<void()> work, std::function<void()> apply) override;

    // Keeps background work from running, so a test can look at the world while it is busy.
    void holdBackgroundWork();
    // Lets held work run, in the order given: its applies run when the loop next runs.
    void releaseBackgroundWork();
    // Finishes one held piece of work (0 is the oldest) out of turn, as a slow piece may be
    // overtaken by a quick one; its apply runs when the loop next runs. The rest stay held.
    void finishHeldBackgroundWork(std::size_t index);
    std::size_t heldBackgroundWork() const { return held_.size(); }

    // Moves time forward by seconds, running everything that falls due on the way.
    void advance(double seconds);
    // Runs what is due now (posted work included) without moving time.
    void runPending();
    // Advances until nothing is queued except repeating timers, at most maxSeconds.
    void runUntilIdle(double maxSeconds = 3600);

    std::size_t pendingCount() const;

private:
    struct Entry;
    class SimTimer;
    class SimWorkItem;

    void enqueue(double due, std::shared_ptr<Entry> entry);
    bool runNextDue(double limit);

    double now_;
    std::uint64_t sequence_ = 0;
    std::multimap<std::pair<double, std::uint64_t>, std::shared_ptr<Entry>> queue_;
    bool holdingBackgroundWork_ = false;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> held_;
};

}  // namespace platform::sim
