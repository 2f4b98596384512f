#include "backends.h"

using namespace platform;

namespace contract {
namespace {

template <class Backend>
class AccessibilityContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(AccessibilityContract, Backends, BackendNames);

TYPED_TEST(AccessibilityContract, ReadsTheFocusedFieldOfAnotherApplication)
{
    auto& backend = this->backend();
    Accessibility& ax = backend.accessibility();
    if (!ax.isProcessTrusted())
        GTEST_SKIP() << "this desktop gives the program no accessibility";
    const Pid pid = backend.launchPeer("com.example.Form", {
        {.placeholder = "E-mail", .value = "a@example.com", .frame = Rect{{100, 200}, {300, 24}}},
        {.role = "AXTextArea", .placeholder = "Message"},
    });
    backend.clickPeerField(pid, 0);

    const AXElement app = ax.applicationElement(pid);
    auto focused = ax.elementAttribute(app, AX::focusedUIElement);
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(ax.stringAttribute(*focused, AX::role), "AXTextField");
    EXPECT_EQ(ax.stringAttribute(*focused, AX::placeholderValue), "E-mail");
    EXPECT_EQ(ax.stringAttribute(*focused, AX::value), "a@example.com");
    // Where the field is: the peer's own frame (a real window manager places its window).
    const Rect frame = backend.peerFieldFrame(pid, 0);
    EXPECT_EQ(ax.pointAttribute(*focused, AX::position), frame.origin);
    EXPECT_EQ(ax.sizeAttribute(*focused, AX::size), frame.size);

    // Missing attributes and values of another type read as nothing.
    EXPECT_EQ(ax.stringAttribute(*focused, AX::help), std::nullopt);
    EXPECT_EQ(ax.pointAttribute(*focused, AX::value), std::nullopt);
    EXPECT_EQ(ax.elementAttribute(*focused, AX::role), std::nullopt);

    // Elements compare by identity, however they were obtained.
    EXPECT_EQ(ax.elementAttribute(app, AX::focusedUIElement), focused);
    backend.pressKey(KeyCodes::tab);
    auto next = ax.elementAttribute(app, AX::focusedUIElement);
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(*next == *focused);
    EXPECT_EQ(ax.stringAttribute(*next, AX::role), "AXTextArea");

    EXPECT_TRUE(ax.setBoolAttribute(app, AX::manualAccessibility, true));
    ax.setMessagingTimeout(app, 0.25);
}

TYPED_TEST(AccessibilityContract, FocusObserversHearOfFocusMovesUntilCancelled)
{
    auto& backend = this->backend();
    Accessibility& ax = backend.accessibility();
    if (!ax.isProcessTrusted())
        GTEST_SKIP() << "this desktop gives the program no accessibility";
    const Pid pid = backend.launchPeer("com.example.Form", {{.placeholder = "One"}, {.placeholder = "Two"}});
    backend.clickPeerField(pid, 0);

    std::vector<AXElement> reported;
    auto observer = ax.observeFocusChanges(pid, [&](const AXElement& element) { reported.push_back(element); });
    ASSERT_TRUE(observer.has_value());
    backend.pressKey(KeyCodes::tab);
    backend.settle();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(ax.stringAttribute(reported[0], AX::placeholderValue), "Two");
    EXPECT_EQ(ax.elementAttribute(ax.applicationElement(pid), AX::focusedUIElement), reported[0]);

    observer.reset();
    backend.pressKey(KeyCodes::tab);
    backend.settle();
    EXPECT_EQ(reported.size(), 1u);

    // Once the application has quit, its elements answer nothing.
    backend.quitPeer(pid);
    EXPECT_EQ(ax.stringAttribute(reported[0], AX::role), std::nullopt);
    EXPECT_FALSE(ax.setBoolAttribute(ax.applicationElement(pid), AX::manualAccessibility, true));
}

}  // namespace
}  // namespace contract
