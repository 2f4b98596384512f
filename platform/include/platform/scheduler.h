#pragma once

// The main loop's clock and timers. Every component of the program runs on the main thread;
// timers, delayed work and posted work run there too. Behind this interface stand the real
// event loop and, in tests, virtual time that a test advances.

#include <functional>
#include <memory>
#include <utility>

namespace platform {

// A repeating timer; stops firing once invalidated (or when the last handle goes away).
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// A one-shot piece of delayed work; cancel() before it runs keeps it from running.
class WorkItem {
public:
    virtual ~WorkItem() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

// Where background work runs. Each lane has threads of its own, so work that waits on one
// kind of other party (the clipboard's owner, the database) never holds up another kind.
enum class BackgroundLane {
    // Work on the processor: decoding, encoding and writing images. Several at once.
    general,
    // The cloud record database, one piece at a time.
    database,
    // Reads from the clipboard's owner, one at a time and in the order asked.
    clipboard,
};

class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Wall-clock time: seconds since 2001-01-01 00:00:00 UTC.
    virtual double now() const = 0;

    // Fires every interval seconds, first after one interval, until invalidated. The timer
    // keeps running while any handle to it exists; drop or invalidate it to stop.
    virtual std::shared_ptr<Timer> scheduleRepeating(double interval, std::function<void()> block) = 0;

    // Runs once after delay seconds unless cancelled. Runs even when the handle is dropped.
    virtual std::shared_ptr<WorkItem> scheduleAfter(double delay, std::function<void()> block) = 0;

    // Runs on the main loop as soon as it is free, after what is already queued.
    virtual void post(std::function<void()> block) = 0;

    // Runs work away from the main loop on the lane's threads, then apply on the main loop like
    // posted work. For slow work that touches nothing the main thread uses (decoding and
    // encoding an image); work hands its result to apply through state the two share. On the
    // general lane several pieces of work may run at once and finish in any order, and the
    // caller orders what their applies do; the other lanes run one piece at a time, in order.
    virtual void runInBackground(BackgroundLane lane, std::function<void()> work, std::function<void()> apply) = 0;
    void runInBackground(std::function<void()> work, std::function<void()> apply)
    {
        runInBackground(BackgroundLane::general, std::move(work), std::move(apply));
    }
};

}  // namespace platform
