#pragma once

// Measures how long the main thread is held: a timer that should fire every 10 ms records the
// longest gap between two of its firings (whatever holds the main loop delays the next one).
// Needs a QCoreApplication; lives on the main thread.

#include <algorithm>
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
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, last_.restart()); });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(10);
    }

    // The longest gap since the last call, in seconds.
    double takeLongest() { return std::exchange(longest_, 0) / 1000.0; }

private:
    QTimer timer_;
    QElapsedTimer last_;
    qint64 longest_ = 0;
};

}  // namespace testsupport
