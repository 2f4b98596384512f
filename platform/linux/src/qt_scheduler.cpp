#include "qt_scheduler.h"

#include "platform/linux/main_loop_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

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
    void cancel() override { cancelled_ = true; }
    bool isCancelled() const override { return cancelled_; }

private:
    bool cancelled_ = false;
};

}  // namespace

QtScheduler::QtScheduler() : context_(new QObject)
{
    for (std::size_t lane = 0; lane < pools_.size(); ++lane) {
        pools_[lane] = new QThreadPool;
        pools_[lane]->setMaxThreadCount(BackgroundLane(lane) == BackgroundLane::general ? 2 : 1);
    }
}

QtScheduler::~QtScheduler()
{
    // Work still running finishes first; the applies it posts die with the context.
    for (QThreadPool* pool : pools_) {
        pool->waitForDone();
        delete pool;
    }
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
    auto item = std::make_shared<QtWorkItem>();
    auto* timer = new QTimer(context_);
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
    // The context lives until the pools are done, so the posting below always has a target.
    pools_.at(std::size_t(lane))->start([context = context_, work = std::move(work), apply = std::move(apply)]() mutable {
        work();
        QMetaObject::invokeMethod(context, std::move(apply), Qt::QueuedConnection);
    });
}

std::unique_ptr<Scheduler> makeMainLoopScheduler()
{
    return std::make_unique<QtScheduler>();
}

}  // namespace platform::linux_desktop
