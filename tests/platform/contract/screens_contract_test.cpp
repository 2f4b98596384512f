#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class ScreensContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(ScreensContract, Backends, BackendNames);

TYPED_TEST(ScreensContract, ThePrimaryScreenComesFirstAndThePointerIsWhereItWasMoved)
{
    auto& backend = this->backend();
    Screens& screens = backend.screens();
    const auto all = screens.screens();
    ASSERT_FALSE(all.empty());
    const Screen& primary = all.front();
    EXPECT_EQ(primary.frame.origin, (Point{0, 0}));
    EXPECT_GT(primary.frame.width(), 0);
    EXPECT_GE(primary.visibleFrame.minX(), primary.frame.minX());
    EXPECT_LE(primary.visibleFrame.maxY(), primary.frame.maxY());
    EXPECT_GT(primary.visibleFrame.height(), 0);
    ASSERT_TRUE(screens.mainScreen().has_value());

    const Point target{primary.frame.midX() + 10, primary.frame.midY() - 20};
    backend.moveMouse(target);
    EXPECT_EQ(screens.mouseLocation(), target);
}

}  // namespace
}  // namespace contract
