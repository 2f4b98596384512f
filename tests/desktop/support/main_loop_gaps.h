#pragma once

// Measures how long the main thread is held: a timer that should fire every 10 ms records the
// longest gap between two of its firings (whatever holds the main loop delays the next one).
// The time the thread only waited for a processor is left out: on a loaded machine the
// scheduler alone delays the timer by tenths of a second, which no program can help.
// Needs a QCoreApplication; lives on the main thread.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <utility>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace testsupport {

class MainLoopGaps {
public:
    MainLoopGaps()
    {
        last_.start();
        waited_ = runQueueWait();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const std::int64_t waited = runQueueWait();
            const std::int64_t gap = last_.restart() - (waited - waited_) / 1'000'000;
            waited_ = waited;
            longest_ = std::max(longest_, gap);
        });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(10);
    }

    // The longest gap since the last call, in seconds.
    double takeLongest() { return std::exchange(longest_, 0) / 1000.0; }

private:
    // Nanoseconds the calling thread has spent runnable but not running (0 where the kernel
    // does not say).
    static std::int64_t runQueueWait()
    {
        std::ifstream stat("/proc/thread-self/schedstat");
        std::int64_t running = 0;
        std::int64_t waiting = 0;
        stat >> running >> waiting;
        return stat ? waiting : 0;
    }

    QTimer timer_;
    QElapsedTimer last_;
    std::int64_t waited_ = 0;
    std::int64_t longest_ = 0;
};

}  // namespace testsupport
