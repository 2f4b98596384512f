#include "platform/sim/sim_scheduler.h"

#include <string>

#include <gtest/gtest.h>

using platform::sim::SimScheduler;

namespace {

TEST(SimScheduler, RunsDueWorkInTimeOrder)
{
    SimScheduler scheduler;
    std::string log;
    auto timer = scheduler.scheduleRepeating(0.5, [&] { log += "t"; });
    scheduler.scheduleAfter(0.2, [&] { log += "a"; });
    auto cancelled = scheduler.scheduleAfter(0.3, [&] { log += "x"; });
    cancelled->cancel();
    scheduler.post([&] { log += "p"; });
    EXPECT_EQ(log, "");
    scheduler.advance(1.0);
    EXPECT_EQ(log, "patt");
    timer->invalidate();
    scheduler.advance(5);
    EXPECT_EQ(log, "patt");
    EXPECT_DOUBLE_EQ(scheduler.now(), SimScheduler::defaultStart + 6);
}

TEST(SimScheduler, DroppedTimerStopsAndWorkMayScheduleWork)
{
    SimScheduler scheduler;
    int ticks = 0;
    auto timer = scheduler.scheduleRepeating(1, [&] { ++ticks; });
    scheduler.advance(2);
    timer.reset();
    scheduler.advance(2);
    EXPECT_EQ(ticks, 2);

    std::string log;
    scheduler.scheduleAfter(1, [&] {
        log += "1";
        scheduler.scheduleAfter(1, [&] { log += "2"; });
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(log, "12");
}

TEST(SimScheduler, BackgroundWorkRunsWithPostedWorkOrWhenReleased)
{
    SimScheduler scheduler;
    std::string log;
    scheduler.runInBackground([&] { log += "w"; }, [&] { log += "a"; });
    scheduler.post([&] { log += "p"; });
    EXPECT_EQ(log, "");
    scheduler.runPending();
    EXPECT_EQ(log, "wpa") << "the apply is posted when the work is done";

    log.clear();
    scheduler.holdBackgroundWork();
    scheduler.runInBackground([&] { log += "1"; }, [&] { log += "A"; });
    scheduler.runInBackground([&] { log += "2"; }, [&] { log += "B"; });
    scheduler.runInBackground([&] { log += "3"; }, [&] { log += "C"; });
    scheduler.advance(10);
    EXPECT_EQ(log, "");
    EXPECT_EQ(scheduler.heldBackgroundWork(), 3u);

    scheduler.finishHeldBackgroundWork(1);
    EXPECT_EQ(log, "2");
    scheduler.runPending();
    EXPECT_EQ(log, "2B");
    scheduler.releaseBackgroundWork();
    scheduler.runPending();
    EXPECT_EQ(log, "2B13AC");
    EXPECT_EQ(scheduler.heldBackgroundWork(), 0u);
}

}  // namespace
