#include "platform/files/instance_lock.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

using platform::files::InstanceLock;

namespace {

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    testsupport::TempFolder folder;
    const auto file = folder.path() / "nimbra.lock";

    std::optional<InstanceLock> first;
    EXPECT_EQ(InstanceLock::acquire(file, first), std::nullopt);
    ASSERT_TRUE(first);

    std::optional<InstanceLock> second;
    EXPECT_EQ(InstanceLock::acquire(file, second), InstanceLock::Failure::heldElsewhere);
    EXPECT_FALSE(second);

    first.reset();
    EXPECT_EQ(InstanceLock::acquire(file, second), std::nullopt);
    EXPECT_EQ(InstanceLock::acquire(folder.path() / "missing" / "nimbra.lock", first),
              InstanceLock::Failure::unavailable);
}

}  // namespace
