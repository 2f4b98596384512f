// The history shortcut on a real desktop: the whole program over the Linux backend, with a
// real program in front. The shortcut, grabbed on the root window, opens the history panel
// over that program, and a digit or Return pastes the clip into the program's field.

#include <QApplication>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "desktop/support/program_on_the_desktop.h"
#include "platform/contract/linux_backend.h"
#include "support/human_keyboard.h"
#include "support/temp_folder.h"
#include "ui/history_panel.h"

using namespace platform;

namespace {

// The history panel while it is shown.
nimbra::KeyablePanel* shownPanel()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<nimbra::KeyablePanel*>(window); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

// Whether the X server draws the window: mapped, and so are all its ancestors.
bool viewable(QWidget& window)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, static_cast<xcb_window_t>(window.winId())),
                                        nullptr),
        &std::free);
    xcb_disconnect(x);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Whether the window has the keyboard focus, as the X server says: a person presses the
// next key once the panel is there to take it.
bool hasKeyboardFocus(QWidget& window)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr), &std::free);
    xcb_disconnect(x);
    return focus && focus->focus == static_cast<xcb_window_t>(window.winId());
}

// The panel is shown and takes the keys.
bool panelTakesKeys()
{
    return shownPanel() != nullptr && viewable(*shownPanel()) && hasKeyboardFocus(*shownPanel());
}

class HistoryShortcut : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
        backend = std::make_unique<contract::LinuxBackend>();
        program = std::make_unique<testsupport::ProgramOnTheDesktop>(backend->desktop(), folder.path());
    }

    // The editor in front with two clips copied in it, 田中様 the newer.
    Pid editorWithTwoClips()
    {
        const Pid editor = backend->launchPeer("org.example.Letters", {{.value = "To:"}});
        backend->clickPeerField(editor, 0);
        for (const char* text : {"佐藤様", "田中様"}) {
            backend->peerCopies(editor, text);
            EXPECT_TRUE(backend->waitUntil([&] {
                const auto& items = delegate().store().items();
                return !items.empty() && items.front().text == text;
            })) << "not recorded: " << text;
        }
        return editor;
    }

    // The default history shortcut, as the user presses it while the editor is in front.
    void pressHistoryShortcut() { backend->pressKey(KeyCodes::v, EventFlags::control | EventFlags::shift); }

    // Keys as a person presses them, played by the X server while the program runs.
    void human(const std::vector<testsupport::HumanKeyboard::Step>& steps)
    {
        if (!hands)
            hands = std::make_unique<testsupport::HumanKeyboard>();
        hands->play(steps);
        ASSERT_TRUE(backend->waitUntil([&] { return hands->played(); }));
    }
    std::unique_ptr<testsupport::HumanKeyboard> hands;

    nimbra::AppDelegate& delegate() { return program->delegate(); }

    testsupport::TempFolder folder;
    std::unique_ptr<contract::LinuxBackend> backend;
    std::unique_ptr<testsupport::ProgramOnTheDesktop> program;
};

TEST_F(HistoryShortcut, OpensThePanelOverTheProgramAndADigitPastesIntoIt)
{
    const Pid editor = editorWithTwoClips();
    pressHistoryShortcut();
    ASSERT_TRUE(backend->waitUntil([] { return shownPanel() != nullptr; })) << "no panel after the shortcut";
    EXPECT_TRUE(backend->waitUntil(panelTakesKeys)) << "the panel did not take the keyboard";
    // The shortcut went to the program, not to the editor.
    EXPECT_EQ(backend->peerFieldValue(editor, 0), "To:");

    backend->pressKey(KeyCodes::digit2);
    EXPECT_TRUE(backend->waitUntil([&] { return backend->peerFieldValue(editor, 0) == "To:佐藤様"; }))
        << backend->peerFieldValue(editor, 0).value_or("");
    EXPECT_EQ(shownPanel(), nullptr);
}

TEST_F(HistoryShortcut, ReturnPastesTheNewestClipAndTheShortcutAgainClosesThePanel)
{
    const Pid editor = editorWithTwoClips();
    pressHistoryShortcut();
    ASSERT_TRUE(backend->waitUntil([] { return shownPanel() != nullptr; }));
    pressHistoryShortcut();
    EXPECT_TRUE(backend->waitUntil([] { return shownPanel() == nullptr; })) << "the second press left it open";

    pressHistoryShortcut();
    ASSERT_TRUE(backend->waitUntil(panelTakesKeys)) << "the panel did not take the keyboard";
    backend->pressKey(KeyCodes::returnKey);
    EXPECT_TRUE(backend->waitUntil([&] { return backend->peerFieldValue(editor, 0) == "To:田中様"; }))
        << backend->peerFieldValue(editor, 0).value_or("");
}

// An application with two windows, the user in the first: the pick is pasted there, and
// that window has the keyboard again, not the application's other one.
TEST_F(HistoryShortcut, APickGoesBackToTheWindowTheUserWasIn)
{
    namespace Keysym = testsupport::Keysym;
    using testsupport::HumanKeyboard;
    const Pid letters =
        backend->launchPeer("org.example.Letters", {{.value = "A:"}, {.role = "AXWindow"}, {.value = "B:"}});
    // Both windows up, the second listed last.
    ASSERT_TRUE(backend->waitUntil([&] { return backend->peerFieldValue(letters, 1) == "B:"; }));
    const auto frontWindow = [&] {
        return backend->workspace().frontmostApplication().value_or(RunningApplication{}).window;
    };
    backend->clickPeerField(letters, 1);
    ASSERT_TRUE(backend->waitUntil([&] { return frontWindow().has_value(); }));
    const auto second = frontWindow();
    // Both windows belong to one process, so the click's wait for that process in front ends at
    // once: wait for the window manager to have brought the first window itself forward.
    backend->clickPeerField(letters, 0);
    ASSERT_TRUE(backend->waitUntil([&] { return frontWindow().has_value() && frontWindow() != second; }));
    const auto window = frontWindow();
    for (const char* text : {"佐藤様", "田中様"}) {
        backend->peerCopies(letters, text);
        ASSERT_TRUE(backend->waitUntil([&] {
            const auto& items = delegate().store().items();
            return !items.empty() && items.front().text == text;
        }));
    }

    human(HumanKeyboard::chord({Keysym::super, Keysym::shift}, 'v', 200));
    ASSERT_TRUE(backend->waitUntil(panelTakesKeys)) << "the panel did not take the keyboard";
    human(HumanKeyboard::tap('2', 150));
    EXPECT_TRUE(backend->waitUntil([&] { return backend->peerFieldValue(letters, 0) == "A:佐藤様"; }))
        << backend->peerFieldValue(letters, 0).value_or("");
    EXPECT_EQ(backend->peerFieldValue(letters, 1), "B:");
    EXPECT_EQ(backend->workspace().frontmostApplication().value_or(RunningApplication{}).window, window);
}

}  // namespace
