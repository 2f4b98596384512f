#include "platform/lifetime_guard.h"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

using platform::LifetimeGuard;

// A target that hands a callback to something that outlives it.
struct Target {
    int calls = 0;
    std::function<void()> callback()
    {
        return [watch = guard.watch(this)] {
            if (auto* self = watch.lock())
                ++self->calls;
        };
    }
    LifetimeGuard guard;
};

TEST(LifetimeGuard, ACallbackReachesItsTargetOnlyWhileTheGuardLives)
{
    std::function<void()> later;
    {
        Target target;
        later = target.callback();
        later();
        later();
        EXPECT_EQ(target.calls, 2);
    }
    // The target is gone: the callback must not touch its memory (the sanitizer build sees it).
    later();

    std::optional<Target> owned(std::in_place);
    Target other;
    auto watch = owned->guard.watch(&*owned);
    const auto again = owned->guard.watch(&*owned);
    EXPECT_EQ(watch.lock(), &*owned);
    owned.reset();
    EXPECT_EQ(watch.lock(), nullptr);
    EXPECT_TRUE(watch.expired());
    // Watches still tell their guards apart once those are gone.
    EXPECT_TRUE(watch.sameGuard(again));
    EXPECT_FALSE(watch.sameGuard(other.guard.watch(&other)));
}

TEST(LifetimeGuard, ReleaseCutsEveryWatchOffBeforeTheOwnerGoes)
{
    Target target;
    auto first = target.callback();
    auto watch = target.guard.watch(&target);
    target.guard.release();
    first();
    EXPECT_EQ(target.calls, 0);
    EXPECT_EQ(watch.lock(), nullptr);
    // A watch that was never given a guard sees nothing.
    EXPECT_EQ(platform::LifetimeWatch<Target>().lock(), nullptr);
}

}  // namespace
