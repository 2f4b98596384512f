#include "platform/sim/sim_scheduler.h"

#include <algorithm>

namespace platform::sim {

struct SimScheduler::Entry {
    std::function<void()> block;
    double interval = 0;  // > 0: repeating
    bool cancelled = false;
};

class SimScheduler::SimTimer final : public Timer {
public:
    explicit SimTimer(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~SimTimer() override { entry_->cancelled = true; }
    void invalidate() override { entry_->cancelled = true; }
    bool isValid() const override { return !entry_->cancelled; }

private:
    std::shared_ptr<Entry> entry_;
};

class SimScheduler::SimWorkItem final : public WorkItem {
public:
    explicit SimWorkItem(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    void cancel() override { entry_->cancelled = true; }
    bool isCancelled() const override { return entry_->cancelled; }

private:
    std::shared_ptr<Entry> entry_;
};

SimScheduler::SimScheduler(double start) : now_(start) {}

SimScheduler::~SimScheduler() = default;

void SimScheduler::enqueue(double due, std::shared_ptr<Entry> entry)
{
    queue_.emplace(std::make_pair(due, sequence_++), std::move(entry));
}

std::shared_ptr<Timer> SimScheduler::scheduleRepeating(double interval, std::function<void()> block)
{
    auto entry = std::make_shared<Entry>();
    entry->block = std::move(block);
    entry->interval = std::max(interval, 1e-6);
    auto timer = std::make_shared<SimTimer>(entry);
    enqueue(now_ + entry->interval, entry);
    return timer;
}

std::shared_ptr<WorkItem> SimScheduler::scheduleAfter(double delay, std::function<void()> block)
{
    auto entry = std::make_shared<Entry>();
    entry->block = std::move(block);
    enqueue(now_ + std::max(delay, 0.0), entry);
    return std::make_shared<SimWorkItem>(entry);
}

void SimScheduler::post(std::function<void()> block)
{
    auto entry = std::make_shared<Entry>();
    entry->block = std::move(block);
    enqueue(now_, entry);
}

void SimScheduler::runInBackground(BackgroundLane, std::function<void()> work, std::function<void()> apply)
{
    if (holdingBackgroundWork_) {
        held_.emplace_back(std::move(work), std::move(apply));
        return;
    }
    post([this, work = std::move(work), apply = std::move(apply)]() mutable {
        work();
        post(std::move(apply));
    });
}

void SimScheduler::holdBackgroundWork()
{
    holdingBackgroundWork_ = true;
}

void SimScheduler::releaseBackgroundWork()
{
    holdingBackgroundWork_ = false;
    auto held = std::move(held_);
    held_.clear();
    for (auto& [work, apply] : held)
        runInBackground(std::move(work), std::move(apply));
}

void SimScheduler::finishHeldBackgroundWork(std::size_t index)
{
    if (index >= held_.size())
        return;
    auto [work, apply] = std::move(held_[index]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    work();
    post(std::move(apply));
}

bool SimScheduler::runNextDue(double limit)
{
    while (!queue_.empty()) {
        auto it = queue_.begin();
        if (it->first.first > limit)
            return false;
        const double due = it->first.first;
        std::shared_ptr<Entry> entry = it->second;
        queue_.erase(it);
        if (entry->cancelled)
            continue;
        now_ = std::max(now_, due);
        if (entry->interval > 0)
            enqueue(due + entry->interval, entry);
        // Copy: the block may drop the last handle to its own timer while it runs.
        auto block = entry->block;
        block();
        return true;
    }
    return false;
}

void SimScheduler::advance(double seconds)
{
    const double target = now_ + std::max(seconds, 0.0);
    while (runNextDue(target)) {
    }
    now_ = target;
}

void SimScheduler::runPending()
{
    while (runNextDue(now_)) {
    }
}

void SimScheduler::runUntilIdle(double maxSeconds)
{
    const double limit = now_ + maxSeconds;
    for (;;) {
        auto next = std::find_if(queue_.begin(), queue_.end(),
                                 [](const auto& item) { return !item.second->cancelled && item.second->interval == 0; });
        if (next == queue_.end() || next->first.first > limit)
            break;
        advance(next->first.first - now_);
    }
}

std::size_t SimScheduler::pendingCount() const
{
    return static_cast<std::size_t>(std::count_if(queue_.begin(), queue_.end(),
                                                  [](const auto& item) { return !item.second->cancelled; }));
}

}  // namespace platform::sim
