#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class KeyEventsContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(KeyEventsContract, Backends, BackendNames);

TYPED_TEST(KeyEventsContract, TheTapDecidesOnlyOnTheCombinationsItAskedFor)
{
    auto& backend = this->backend();
    const Pid pid = backend.launchPeer("com.example.Editor", {{}});
    backend.clickPeerField(pid, 0);
    KeyEvents& keyEvents = backend.keyEvents();

    std::vector<KeyEvent> seen;
    std::vector<KeyEvent> keyUps;
    auto tap = keyEvents.createKeyDownTap(
        {{KeyCodes::x, 0}, {KeyCodes::a, 0}}, [&](TapEventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
            if (type == TapEventType::keyUp)
                keyUps.push_back(event);
            if (type != TapEventType::keyDown)
                return event;
            seen.push_back(event);
            if (event.keyCode == KeyCodes::x)
                return std::nullopt;
            return KeyEvent{.keyCode = KeyCodes::b, .flags = event.flags};
        });
    ASSERT_TRUE(tap.has_value());
    EXPECT_TRUE(tap->isEnabled());

    // "X" is x with shift: another combination, which the tap never hears of.
    backend.typeText("xaX");
    const bool replaces = keyEvents.hasCapability(KeyEvents::Capability::tapReplacesEvents);
    EXPECT_EQ(backend.peerFieldValue(pid, 0), replaces ? "bX" : "aX");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].keyCode, KeyCodes::x);
    EXPECT_EQ(seen[1].keyCode, KeyCodes::a);
    EXPECT_EQ(seen[1].flags & EventFlags::modifierMask, 0u);
    EXPECT_EQ(seen[1].userData, 0);
    EXPECT_FALSE(seen[1].isAutorepeat);
    if (keyEvents.hasCapability(KeyEvents::Capability::tapSeesKeyUps))
        EXPECT_EQ(keyUps.size(), 2u);
    else
        EXPECT_TRUE(keyUps.empty());

    // A new set takes effect at once: x now goes through, and a lock key does not change a
    // combination.
    tap->setCombinations({{KeyCodes::z, EventFlags::command}});
    EXPECT_EQ(tap->combinations(), (std::vector<KeyCombination>{{KeyCodes::z, EventFlags::command}}));
    backend.typeText("x");
    backend.pressKey(KeyCodes::z, EventFlags::command | EventFlags::capsLock);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].keyCode, KeyCodes::z);
    EXPECT_EQ(seen[2].flags & EventFlags::modifierMask, EventFlags::command);
    EXPECT_EQ(backend.peerFieldValue(pid, 0), replaces ? "bXx" : "aXx");

    tap.reset();
    backend.pressKey(KeyCodes::z, EventFlags::command);
    EXPECT_EQ(seen.size(), 3u);
}

TYPED_TEST(KeyEventsContract, PostedEventsTypeIntoTheFrontApplicationWithTheirMarker)
{
    auto& backend = this->backend();
    const Pid pid = backend.launchPeer("com.example.Editor", {{}});
    backend.clickPeerField(pid, 0);
    std::vector<std::int64_t> markers;
    auto tap = backend.keyEvents().createKeyDownTap(
        {{KeyCodes::v, EventFlags::command}}, [&](TapEventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
            if (type == TapEventType::keyDown)
                markers.push_back(event.userData);
            return event;
        });

    backend.pasteboard().clearContents();
    backend.pasteboard().setString("posted");
    const KeyEvent down{.keyCode = KeyCodes::v, .flags = EventFlags::command, .userData = 0x52617678};
    KeyEvent up = down;
    up.direction = KeyDirection::up;
    backend.keyEvents().postKeyEvent(down);
    backend.keyEvents().postKeyEvent(up);
    backend.settle();
    EXPECT_EQ(backend.peerFieldValue(pid, 0), "posted");
    EXPECT_EQ(markers, std::vector<std::int64_t>{0x52617678});
}

}  // namespace
}  // namespace contract
