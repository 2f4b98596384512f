// The login items, the information file, the beep and the updater.

#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class LoginItemsContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(LoginItemsContract, Backends, BackendNames);

TYPED_TEST(LoginItemsContract, RegisteringEnablesAndUnregisteringRemoves)
{
    LoginItems& items = this->backend().loginItems();
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(items.registerItem(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);
    EXPECT_EQ(items.unregisterItem(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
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

template <class Backend>
class SoundAndUpdaterContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(SoundAndUpdaterContract, Backends, BackendNames);

TYPED_TEST(SoundAndUpdaterContract, EachCallIsHeard)
{
    if (!TypeParam::observesBeepsAndUpdates)
        GTEST_SKIP() << "this desktop does not let the beep or the updater's calls be heard";
    auto& backend = this->backend();
    backend.sound().beep();
    backend.sound().beep();
    EXPECT_EQ(backend.beepsHeard(), 2);
    backend.updater().startUpdater();
    backend.updater().checkForUpdates();
    EXPECT_EQ(backend.updaterStarts(), 1);
    EXPECT_EQ(backend.updateChecks(), 1);
}

}  // namespace
}  // namespace contract
