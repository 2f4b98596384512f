// The accessibility bus when it does not behave: an address on the root window that leads
// nowhere (any X client may set one, and a bus launcher that died leaves its own behind), and
// a bus daemon that stops answering. The program neither crashes nor stops on either.

// The logic's headers come first: Qt's "emit" keyword would change them.
#include "desktop/support/program_on_the_desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <sys/wait.h>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "desktop/support/main_loop_gaps.h"
#include "support/form_desktop.h"
#include "support/temp_folder.h"
#include "support/x_session.h"
#include "ui/history_panel.h"

using namespace platform;
using testsupport::FormDesktop;

namespace {

// The root window's AT_SPI_BUS property, where libraries look for the bus's address: read,
// or replaced when an address is given.
std::string rootBusAddress(const std::optional<std::string>& replacement = std::nullopt)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    auto* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 10, "AT_SPI_BUS"), nullptr);
    if (replacement)
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_STRING, 8,
                            std::uint32_t(replacement->size()), replacement->data());
    auto* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, root, atom->atom, XCB_ATOM_STRING, 0, 1024), nullptr);
    std::string address;
    if (reply)
        address.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                       std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    std::free(atom);
    xcb_disconnect(x);
    return address;
}

bool panelShown()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<nimbra::KeyablePanel*>(window) && window->isVisible())
            return true;
    }
    return false;
}

class BrokenAccessibilityBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto reason = FormDesktop::unavailableReason();
        if (!reason.empty())
            GTEST_SKIP() << "no desktop with an accessibility bus here: " << reason;
    }

    // The bus on, and the form showing itself on it, as at any time after the user's first
    // start; what the program makes of its desktop comes only after that.
    void formOnTheBus()
    {
        ASSERT_TRUE(testsupport::AccessibilityBus::shared().enable());
        form_.start(QString::fromStdString(testsupport::builtProgram("nimbra_form_peer").string()),
                    {QStringLiteral("-name"), QStringLiteral("com.example.Form")});
        ASSERT_TRUE(form_.waitForStarted(5000));
        ASSERT_TRUE(FormDesktop::waitUntil([&] { return form_.canReadLine(); }, 10000));
        ASSERT_TRUE(testsupport::AccessibilityBus::shared().busDaemon() > 0);
    }

    void TearDown() override
    {
        form_.kill();
        form_.waitForFinished(5000);
    }

    testsupport::TempFolder folder_;
    QProcess form_;
};

// The bus runs, but the root window names another address, where nothing listens: the
// program finds the bus its launcher names and reads the form's fields as ever.
TEST_F(BrokenAccessibilityBus, ABogusAddressOnTheRootWindowNeverCrashesTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(formOnTheBus());
    ASSERT_TRUE(FormDesktop::waitUntil([] { return !rootBusAddress().empty(); }));
    // The registry runs before the root window lies (started later, it would believe it too).
    const int asked = testsupport::spawn({"dbus-send", "--bus=" + rootBusAddress(), "--print-reply",
                                          "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                          "org.freedesktop.DBus.Properties.Get", "string:org.a11y.atspi.Accessible",
                                          "string:ChildCount"});
    int status = 0;
    ASSERT_TRUE(asked > 0 && ::waitpid(asked, &status, 0) == asked && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string bogus = "unix:path=/nonexistent/nimbra-test-bus";
    ASSERT_EQ(rootBusAddress(bogus), bogus);

    FormDesktop desktop;
    testsupport::ProgramOnTheDesktop program(desktop.desktop(), folder_.path());
    ASSERT_TRUE(desktop.trust());
    auto& ax = desktop.accessibility();
    const AXElement app = ax.applicationElement(static_cast<Pid>(form_.processId()));
    EXPECT_TRUE(FormDesktop::waitUntil([&] {
        const auto focused = ax.elementAttribute(app, AX::focusedUIElement);
        return focused && ax.stringAttribute(*focused, AX::role) == "AXTextField";
    }, 10000));
    // Past the program's own trust polls, which once reached for the address again.
    FormDesktop::waitUntil([] { return false; }, 3000);
    EXPECT_TRUE(ax.isProcessTrusted(TrustPrompt::none));
}

// The bus daemon has stopped (a debugger, a hung machine) when the program starts: it starts,
// its history panel opens at once, and the main loop is never held for long.
TEST_F(BrokenAccessibilityBus, AStoppedBusDaemonNeverHoldsTheProgramOrItsHistoryPanel)
{
    ASSERT_NO_FATAL_FAILURE(formOnTheBus());
    const int daemon = testsupport::AccessibilityBus::shared().busDaemon();
    // kill(0) would stop this test's whole process group.
    ASSERT_GT(daemon, 0) << "the accessibility bus daemon is gone";
    ::kill(daemon, SIGSTOP);
    struct Resume {
        int pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{daemon};

    testsupport::MainLoopGaps gaps;
    QElapsedTimer elapsed;
    elapsed.start();
    FormDesktop desktop;
    testsupport::ProgramOnTheDesktop program(desktop.desktop(), folder_.path());
    const double started = elapsed.restart() / 1000.0;
    program.delegate().historyHotKeyPressed();
    ASSERT_TRUE(FormDesktop::waitUntil(panelShown, 120000));
    const double opened = elapsed.elapsed() / 1000.0;
    // The permission poll and the focus poll come round meanwhile.
    FormDesktop::waitUntil([] { return false; }, 5000);
    EXPECT_TRUE(panelShown());
    const double longest = gaps.takeLongest();
    std::cout << "[ figures  ] stopped bus daemon: started in " << started << " s, panel open after " << opened
              << " s, longest main-loop gap " << longest << " s" << std::endl;
    // The program's start waits a quarter of a second at most for the bus to answer.
    EXPECT_LT(started + opened, 1.0) << "the program waited for the bus";
    EXPECT_LT(longest, 1.0) << "the main loop was held";
}

}  // namespace
