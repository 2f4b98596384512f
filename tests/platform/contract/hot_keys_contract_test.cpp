#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class HotKeysContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(HotKeysContract, Backends, BackendNames);

TYPED_TEST(HotKeysContract, ARegisteredCombinationRunsTheHandlerInsteadOfTyping)
{
    auto& backend = this->backend();
    const Pid pid = backend.launchPeer("com.example.Editor", {{}});
    backend.clickPeerField(pid, 0);
    HotKeys& hotKeys = backend.hotKeys();
    std::vector<HotKeyID> pressed;
    hotKeys.onHotKeyPressed = [&](const HotKeyID& id) { pressed.push_back(id); };

    const HotKeyID id{0x52617678, 7};
    auto ref = hotKeys.registerHotKey(KeyCodes::q, ModifierBits::control | ModifierBits::option, id);
    ASSERT_TRUE(ref.has_value());
    // The same combination cannot be had twice.
    EXPECT_EQ(hotKeys.registerHotKey(KeyCodes::q, ModifierBits::control | ModifierBits::option, {0x52617678, 8}),
              std::nullopt);

    backend.pressKey(KeyCodes::q, EventFlags::control | EventFlags::option);
    backend.settle();
    EXPECT_EQ(pressed, std::vector<HotKeyID>{id});
    backend.typeText("q");
    EXPECT_EQ(backend.peerFieldValue(pid, 0), "q");

    hotKeys.unregisterHotKey(*ref);
    backend.pressKey(KeyCodes::q, EventFlags::control | EventFlags::option);
    backend.settle();
    EXPECT_EQ(pressed.size(), 1u);
    EXPECT_TRUE(hotKeys.registerHotKey(KeyCodes::q, ModifierBits::control | ModifierBits::option, id).has_value());
}

}  // namespace
}  // namespace contract
