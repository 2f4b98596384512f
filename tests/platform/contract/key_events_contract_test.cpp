#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class KeyEventsContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(KeyEventsContract, Backends, BackendNames);

TYPED_TEST(KeyEventsContract, TheTapPassesReplacesOrSwallowsKeyDowns)
{
    auto& backend = this->backend();
    const Pid pid = backend.launchPeer("com.example.Editor", {{}});
    backend.clickPeerField(pid, 0);

    std::vector<KeyEvent> seen;
    auto tap = backend.keyEvents().createKeyDownTap([&](TapEventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
        if (type != TapEventType::keyDown)
            return event;
        seen.push_back(event);
        if (event.keyCode == KeyCodes::x)
            return std::nullopt;
        if (event.keyCode == KeyCodes::a)
            return KeyEvent{.keyCode = KeyCodes::b, .flags = event.flags};
        return event;
    });
    ASSERT_TRUE(tap.has_value());
    EXPECT_TRUE(tap->isEnabled());

    backend.typeText("xaZ");
    EXPECT_EQ(backend.peerFieldValue(pid, 0), "bZ");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].keyCode, KeyCodes::x);
    EXPECT_EQ(seen[2].keyCode, KeyCodes::z);
    EXPECT_EQ(seen[2].flags & EventFlags::modifierMask, EventFlags::shift);
    EXPECT_EQ(seen[2].userData, 0);
    EXPECT_FALSE(seen[2].isAutorepeat);

    tap.reset();
    backend.typeText("x");
    EXPECT_EQ(backend.peerFieldValue(pid, 0), "bZx");
    EXPECT_EQ(seen.size(), 3u);
}

TYPED_TEST(KeyEventsContract, PostedEventsTypeIntoTheFrontApplicationWithTheirMarker)
{
    auto& backend = this->backend();
    const Pid pid = backend.launchPeer("com.example.Editor", {{}});
    backend.clickPeerField(pid, 0);
    std::vector<std::int64_t> markers;
    auto tap = backend.keyEvents().createKeyDownTap([&](TapEventType, const KeyEvent& event) -> std::optional<KeyEvent> {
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
