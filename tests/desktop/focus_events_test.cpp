// The focus watcher over the Linux backend: what the user does in another program's field
// reaches the watcher through the accessibility events, with no timer waking the program.

#include <gtest/gtest.h>

#include "logic/focus_watcher.h"
#include "platform/contract/linux_backend.h"

using namespace platform;

namespace {

TEST(DesktopFocusEvents, TypingAndFocusMovesAreReportedWithNoTimerFiring)
{
    if (!contract::LinuxBackend::isAvailable())
        GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
    contract::LinuxBackend backend;
    auto& ax = backend.accessibility();
    if (!ax.isProcessTrusted())
        GTEST_SKIP() << "no accessibility bus here";
    const Pid pid = backend.launchPeer("org.example.Typed", {{.placeholder = "Name"}, {.placeholder = "Mail"}});
    backend.clickPeerField(pid, 0);

    nimbra::FocusWatcher watcher(ax, backend.workspace(), backend.desktop().scheduler());
    std::vector<std::string> reports;
    watcher.onChange = [&](const std::optional<nimbra::FieldContext>& context) {
        if (!context) {
            reports.push_back("none");
            return;
        }
        const auto placeholder = ax.stringAttribute(context->element, AX::placeholderValue).value_or("?");
        reports.push_back(placeholder + (context->isEmpty ? "" : "+text"));
    };
    watcher.start();
    ASSERT_TRUE(backend.waitUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports.back(), "Name");

    const auto firings = backend.desktop().timerFiringsForTesting();
    backend.typeText("a");
    EXPECT_TRUE(backend.waitUntil([&] { return reports.back() == "Name+text"; })) << reports.back();
    backend.pressKey(KeyCodes::deleteKey);
    EXPECT_TRUE(backend.waitUntil([&] { return reports.back() == "Name"; })) << reports.back();
    backend.pressKey(KeyCodes::tab);
    EXPECT_TRUE(backend.waitUntil([&] { return reports.back() == "Mail"; })) << reports.back();
    backend.typeText("b");
    EXPECT_TRUE(backend.waitUntil([&] { return reports.back() == "Mail+text"; })) << reports.back();
    // Half a second's poll, if there were one, would come round while the field stays as it is.
    backend.waitUntil([&] { return backend.desktop().timerFiringsForTesting() != firings; });
    EXPECT_EQ(backend.desktop().timerFiringsForTesting(), firings) << "a timer woke the program";
}

}  // namespace
