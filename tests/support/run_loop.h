#pragma once

// Runs the Qt main loop until a condition holds, for the tests whose other side is another
// process (a peer, a bus, a server) with its own pace. Needs a QCoreApplication.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace testsupport {

// False when the condition still does not hold after the given time.
template <class Condition>
bool runLoopUntil(Condition condition, int milliseconds = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace testsupport
