#include "qt_scheduler.h"

#include "platform/linux/main_loop_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <deque>
#include <mutex>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "thread_handover.h"

namespace platform::linux_desktop {
namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the program's reference date.
constexpr double referenceDateOffset = 978307200.0;

int milliseconds(double seconds)
{
    if (!(seconds > 0))  // NaN and negatives run as soon as possible
        return 0;
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2147483647.0));
}

class QtTimer final : public Timer {
public:
    QtTimer(QObject* parent, double interval, std::function<void()> block, std::shared_ptr<std::uint64_t> firings)
        : timer_(new QTimer(parent))
    {
        // The polls (half a second and longer) may drift by a few per cent, which lets the
        // toolkit wake the program once for several of them rather than once for each.
        timer_->setTimerType(interval >= 0.5 ? Qt::CoarseTimer : Qt::PreciseTimer);
        timer_->setInterval(std::max(milliseconds(interval), 1));
        QObject::connect(timer_, &QTimer::timeout, timer_, [block = std::move(block), firings = std::move(firings)] {
            ++*firings;
            block();
        });
        timer_->start();
    }
    ~QtTimer() override { invalidate(); }

    void invalidate() override
    {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
            timer_ = nullptr;
        }
    }
    bool isValid() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

// Shared between the handle and the queued call, so the call still runs when the handle is
// dropped and does not once it is cancelled.
class QtWorkItem final : public WorkItem {
public:
    explicit QtWorkItem(QTimer* timer) : timer_(timer) {}
    // The timer goes too: a cancelled item must not wake the loop for nothing.
    void cancel() override
    {
        cancelled_ = true;
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
            timer_ = nullptr;
        }
    }
    bool isCancelled() const override { return cancelled_; }

private:
    QPointer<QTimer> timer_;
    bool cancelled_ = false;
};

// For the sanitizer, which sees neither the pool taking a job nor waiting for its jobs: what a
// job was given, and what the jobs did before the pool was done.
char jobHandover;
char jobsDone;

}  // namespace

// The applies of background work on their way to the main loop: queued under a lock and run
// by a queued call each, in the order they came, among the calls posted to the loop. What the
// work hands over passes the lock, which the sanitizer sees as well; the call itself is made
// and carried by the toolkit alone, and it reads no data of ours.
class MainLoopInbox final : public QObject {
    Q_OBJECT

public:
    // From any thread.
    void deliver(std::function<void()> apply)
    {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(apply));
        }
        QMetaObject::invokeMethod(this, "runNext", Qt::QueuedConnection);
    }

private slots:
    void runNext()
    {
        std::function<void()> apply;
        {
            std::lock_guard lock(mutex_);
            if (ready_.empty())
                return;
            apply = std::move(ready_.front());
            ready_.pop_front();
        }
        apply();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> ready_;
};

QtScheduler::QtScheduler() : context_(new MainLoopInbox)
{
    for (std::size_t lane = 0; lane < pools_.size(); ++lane) {
        pools_[lane] = new QThreadPool;
        pools_[lane]->setMaxThreadCount(BackgroundLane(lane) == BackgroundLane::general ? 2 : 1);
        // A lane's threads stay once made: the minute's sync and each copy would otherwise make
        // a thread anew after half a minute of quiet.
        pools_[lane]->setExpiryTimeout(-1);
    }
}

QtScheduler::~QtScheduler()
{
    // Work still running finishes first; the applies it delivers die with the context.
    for (QThreadPool* pool : pools_) {
        pool->waitForDone();
        delete pool;
    }
    handover::take(&jobsDone);
    delete context_;
}

double QtScheduler::now() const
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - referenceDateOffset;
}

std::shared_ptr<Timer> QtScheduler::scheduleRepeating(double interval, std::function<void()> block)
{
    return std::make_shared<QtTimer>(context_, interval, std::move(block), firings_);
}

std::shared_ptr<WorkItem> QtScheduler::scheduleAfter(double delay, std::function<void()> block)
{
    auto* timer = new QTimer(context_);
    auto item = std::make_shared<QtWorkItem>(timer);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, item, block = std::move(block), firings = firings_] {
        ++*firings;
        timer->deleteLater();
        if (!item->isCancelled())
            block();
    });
    timer->start(milliseconds(delay));
    return item;
}

void QtScheduler::post(std::function<void()> block)
{
    QMetaObject::invokeMethod(context_, std::move(block), Qt::QueuedConnection);
}

void QtScheduler::runInBackground(BackgroundLane lane, std::function<void()> work, std::function<void()> apply)
{
    if (drained_)
        return;
    // The context lives until the pools are done, so the delivery below always has a target.
    std::function<void()> job = [context = context_, work = std::move(work), apply = std::move(apply)]() mutable {
        handover::take(&jobHandover);
        work();
        context->deliver(std::move(apply));
        handover::give(&jobsDone);
    };
    handover::give(&jobHandover);
    pools_.at(std::size_t(lane))->start(std::move(job));
}

void QtScheduler::drain()
{
    drained_ = true;
    for (QThreadPool* pool : pools_)
        pool->clear();
    for (QThreadPool* pool : pools_)
        pool->waitForDone();
    handover::take(&jobsDone);
}

std::unique_ptr<Scheduler> makeMainLoopScheduler()
{
    return std::make_unique<QtScheduler>();
}

}  // namespace platform::linux_desktop

#include "qt_scheduler.moc"
