#pragma once

// Runs the Qt main loop as the program's own loop runs it, for the tests whose other side is
// another process (a peer, a bus, a server) with its own pace. Needs a QCoreApplication.
//
// The loop is let sleep until something happens, as in the program: whatever acts just
// before the loop sleeps (the X connection handles there the events a round trip left in
// its queue) acts in the tests too. A loop that only ever polled would never sleep, and such
// events would wait for the next one.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace testsupport {

// One turn of the loop: it sleeps until an event comes, for at most the given time.
inline void runLoopOnce(int milliseconds = 20)
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(milliseconds);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the loop for the given time.
inline void runLoopFor(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds)
        runLoopOnce(static_cast<int>(std::max<qint64>(1, std::min<qint64>(20, milliseconds - elapsed.elapsed()))));
}

// False when the condition still does not hold after the given time.
template <class Condition>
bool runLoopUntil(Condition condition, int milliseconds = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > milliseconds)
            return false;
        runLoopOnce();
    }
    return true;
}

}  // namespace testsupport
