#include "platform/files/instance_lock.h"

#include <optional>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

using platform::files::InstanceLock;

namespace {

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    testsupport::TempFolder folder;
    const auto file = folder.path() / "nimbra.lock";

    auto first = InstanceLock::acquire(file);
    ASSERT_TRUE(first.ok());
    std::optional<InstanceLock> held(std::move(first).value());

    auto second = InstanceLock::acquire(file);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), InstanceLock::Failure::heldElsewhere);

    held.reset();
    EXPECT_TRUE(InstanceLock::acquire(file).ok());
    auto elsewhere = InstanceLock::acquire(folder.path() / "missing" / "nimbra.lock");
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(elsewhere.error(), InstanceLock::Failure::unavailable);
}

}  // namespace
