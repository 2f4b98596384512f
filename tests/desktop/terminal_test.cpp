// A real terminal emulator beside the program (LXTerminal, from Debian's packages): it pastes
// with its own keystroke, Control+Shift+V, which the program sends it for a pick from the
// history and serves from the paste queue, and which stays the terminal's own while the
// program runs. The terminal runs `cat` into a file in raw mode, so what arrives is exactly
// what was pasted.

#include <QApplication>
#include <QProcess>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "desktop/support/program_on_the_desktop.h"
#include "platform/contract/linux_backend.h"
#include "support/human_keyboard.h"
#include "support/run_loop.h"
#include "support/temp_folder.h"
#include "ui/history_panel.h"

using namespace platform;
using testsupport::HumanKeyboard;
namespace Keysym = testsupport::Keysym;

namespace {

constexpr const char* terminalProgram = "/usr/bin/lxterminal";

// The history panel takes the keys: shown, and the X server's keyboard focus is in it.
bool panelTakesKeys()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<nimbra::KeyablePanel*>(window);
        if (!panel || !panel->isVisible())
            continue;
        xcb_connection_t* x = xcb_connect(nullptr, nullptr);
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr), &std::free);
        xcb_disconnect(x);
        return focus && focus->focus == static_cast<xcb_window_t>(panel->winId());
    }
    return false;
}

class Terminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
        if (::access(terminalProgram, X_OK) != 0)
            GTEST_SKIP() << terminalProgram << " is not installed (tools/bootstrap installs it)";
        backend = std::make_unique<contract::LinuxBackend>();
        // The paste queue hears the user's keys once the program is trusted: the
        // accessibility bus is on, as after the user's first start.
        if (!backend->waitUntil([&] { return backend->accessibility().isProcessTrusted(); }))
            GTEST_SKIP() << "no accessibility bus here: " << testsupport::AccessibilityBus::shared().reason();
        program = std::make_unique<testsupport::ProgramOnTheDesktop>(backend->desktop(), folder.path());
        hands = std::make_unique<HumanKeyboard>();
        // Another application, behind, whose copies the user pastes.
        source = backend->launchPeer("org.example.Notes", {{}});
    }

    void TearDown() override
    {
        if (terminal) {
            terminal->kill();
            terminal->waitForFinished(5000);
        }
    }

    // The terminal in front, its shell replaced by `cat` writing what it receives to a file.
    void openTerminal()
    {
        received = folder.path() / "received";
        terminal = std::make_unique<QProcess>();
        terminal->setStandardOutputFile(QProcess::nullDevice());
        terminal->setStandardErrorFile(QProcess::nullDevice());
        terminal->start(QString::fromLatin1(terminalProgram),
                        {QStringLiteral("--no-remote"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                         QString::fromStdString("stty raw -echo; exec cat > '" + received.string() + "'")});
        ASSERT_TRUE(terminal->waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] {
            auto front = backend->workspace().frontmostApplication();
            return front && front->isTerminal && std::filesystem::exists(received);
        }, 20000)) << "the terminal did not come up in front";
    }

    std::string receivedText() const
    {
        std::ifstream in(received);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void copyInTheBackground(const std::string& text)
    {
        backend->peerCopies(source, text);
        ASSERT_TRUE(waitUntil([&] {
            const auto& items = program->delegate().store().items();
            return !items.empty() && items.front().text == text;
        })) << "not recorded: " << text;
    }

    void human(const std::vector<HumanKeyboard::Step>& steps)
    {
        hands->play(steps);
        ASSERT_TRUE(waitUntil([&] { return hands->played(); }));
    }

    template <class Condition>
    bool waitUntil(Condition condition, int milliseconds = 10000)
    {
        return testsupport::runLoopUntil(std::move(condition), milliseconds);
    }

    testsupport::TempFolder folder;
    std::unique_ptr<contract::LinuxBackend> backend;
    std::unique_ptr<testsupport::ProgramOnTheDesktop> program;
    std::unique_ptr<HumanKeyboard> hands;
    std::unique_ptr<QProcess> terminal;
    std::filesystem::path received;
    Pid source = 0;
};

TEST_F(Terminal, AHistoryPickArrivesInTheTerminal)
{
    copyInTheBackground("uname -a");
    copyInTheBackground("ls -l");
    openTerminal();
    human(HumanKeyboard::chord({Keysym::super, Keysym::shift}, 'v', 200));
    ASSERT_TRUE(waitUntil(panelTakesKeys)) << "the panel did not take the keyboard";
    human(HumanKeyboard::tap('2', 150));
    EXPECT_TRUE(waitUntil([&] { return receivedText() == "uname -a"; })) << receivedText();
}

TEST_F(Terminal, TheQueueServesTheTerminalsOwnPasteKey)
{
    openTerminal();
    human(HumanKeyboard::chord({Keysym::super, Keysym::alt}, 'q', 200));
    ASSERT_TRUE(waitUntil([&] { return program->delegate().pasteQueue().isActive(); })) << "the queue did not start";
    copyInTheBackground("first ");
    copyInTheBackground("second");
    ASSERT_TRUE(waitUntil([&] { return program->delegate().pasteQueue().items().size() == 2; }));

    const auto paste = HumanKeyboard::chord({Keysym::control, Keysym::shift}, 'v', 180);
    human(paste);
    EXPECT_TRUE(waitUntil([&] { return receivedText() == "first "; })) << receivedText();
    human(paste);
    EXPECT_TRUE(waitUntil([&] { return receivedText() == "first second"; })) << receivedText();
    EXPECT_TRUE(program->delegate().pasteQueue().items().empty());
}

TEST_F(Terminal, ItsOwnPasteKeyStillPastesWhileTheProgramRuns)
{
    copyInTheBackground("echo own");
    openTerminal();
    human(HumanKeyboard::chord({Keysym::control, Keysym::shift}, 'v', 200));
    EXPECT_TRUE(waitUntil([&] { return receivedText() == "echo own"; })) << receivedText();
    EXPECT_TRUE(hands->keyboardIsFree());
}

}  // namespace
