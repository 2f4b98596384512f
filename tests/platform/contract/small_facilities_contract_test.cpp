// The login items and the information file. The beep and the updater answer nothing a caller
// could check on a real desktop; the simulated desktop's own tests count its calls.

#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class LoginItemsContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(LoginItemsContract, Backends, BackendNames);

TYPED_TEST(LoginItemsContract, RegisteringEnablesAndUnregisteringRemoves)
{
    // Whatever the machine's login item was before, it is that again afterwards.
    LoginItems& items = this->backend().loginItems();
    const LoginItemStatus before = items.status();
    EXPECT_TRUE(items.registerItem().ok());
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);
    EXPECT_TRUE(items.unregisterItem().ok());
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
    if (before == LoginItemStatus::enabled) {
        EXPECT_TRUE(items.registerItem().ok());
    }
}

template <class Backend>
class BundleInfoContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(BundleInfoContract, Backends, BackendNames);

TYPED_TEST(BundleInfoContract, ReadsTextsOnly)
{
    BundleInfo& info = this->backend().bundleInfo();
    EXPECT_EQ(info.string("ContractText"), "hello");
    EXPECT_EQ(info.string("ContractNumber"), std::nullopt);
    EXPECT_EQ(info.string("NoSuchKey"), std::nullopt);
}

}  // namespace
}  // namespace contract
