// The history shortcut on a real desktop: the whole program over the Linux backend, with a
// real program in front. The shortcut, grabbed on the root window, opens the history panel
// over that program, and a digit or Return pastes the clip into the program's field.

// The logic's headers come first: Qt's "emit" keyword would change them.
#include "logic/app_delegate.h"
#include "logic/app_settings.h"
#include "logic/exclusion_store.h"
#include "logic/paste_actions.h"

#include <QApplication>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "platform/contract/linux_backend.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/qt/toolkit_image_coder.h"
#include "ravix/cloud_identity.h"
#include "support/temp_folder.h"
#include "ui/history_panel.h"
#include "ui/qt_app_views.h"

using namespace platform;

namespace {

class NoTray final : public nimbra::StatusItem {
public:
    void setMenu(const std::vector<nimbra::MenuEntry>&) override {}
    void setButton(const nimbra::StatusButton&) override {}
};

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

class HistoryShortcut : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
        backend = std::make_unique<contract::LinuxBackend>();
        auto& linux = backend->desktop();
        auto defaults = std::make_shared<files::PlistUserDefaults>(folder.path() / "settings.plist");
        nimbra::AppSettings::provideShared(
            [defaults, &linux] { return std::make_unique<nimbra::AppSettings>(defaults, linux.loginItems()); });
        nimbra::ExclusionStore::provideShared([defaults] { return std::make_unique<nimbra::ExclusionStore>(defaults); });
        views = std::make_unique<nimbra::QtAppViews>(
            nimbra::QtAppViews::Facilities{linux.scheduler(), linux.screens(), linux.workspace(), linux.localKeyMonitor(),
                                           linux.sound()},
            [](nimbra::AppViews::StatusItemHandlers) { return std::make_unique<NoTray>(); });
        delegate = std::make_unique<nimbra::AppDelegate>(nimbra::AppEnvironment{
            .scheduler = linux.scheduler(),
            .pasteboard = linux.pasteboard(),
            .workspace = linux.workspace(),
            .accessibility = linux.accessibility(),
            .keyEvents = linux.keyEvents(),
            .hotKeys = linux.hotKeys(),
            .localKeyMonitor = linux.localKeyMonitor(),
            .screens = linux.screens(),
            .sound = linux.sound(),
            .bundleInfo = linux.bundleInfo(),
            .updater = linux.updater(),
            .imageCoder = imageCoder,
            .views = *views,
            .dataHome = folder.path() / "data",
            .makeCloudSync = [cloud = folder.path() / "cloud"](ravix::HistoryStore& store, Scheduler& scheduler) {
                auto container = ravix::CloudIdentity::container(scheduler, cloud::CloudConfiguration{cloud});
                return std::make_unique<ravix::CloudSync>(store, scheduler, std::move(container));
            },
        });
        delegate->applicationDidFinishLaunching();
    }

    void TearDown() override
    {
        delegate.reset();
        views.reset();
        nimbra::didWritePasteboard = nullptr;
        nimbra::AppSettings::resetSharedForTesting();
        nimbra::ExclusionStore::resetSharedForTesting();
    }

    // The editor in front with two clips copied in it, 田中様 the newer.
    Pid editorWithTwoClips()
    {
        const Pid editor = backend->launchPeer("org.example.Letters", {{.value = "To:"}});
        backend->clickPeerField(editor, 0);
        for (const char* text : {"佐藤様", "田中様"}) {
            backend->peerCopies(editor, text);
            EXPECT_TRUE(backend->waitUntil([&] {
                const auto& items = delegate->store().items();
                return !items.empty() && items.front().text == text;
            })) << "not recorded: " << text;
        }
        return editor;
    }

    // The default history shortcut, as the user presses it while the editor is in front.
    void pressHistoryShortcut() { backend->pressKey(KeyCodes::v, EventFlags::command | EventFlags::shift); }

    testsupport::TempFolder folder;
    ToolkitImageCoder imageCoder;
    std::unique_ptr<contract::LinuxBackend> backend;
    std::unique_ptr<nimbra::QtAppViews> views;
    std::unique_ptr<nimbra::AppDelegate> delegate;
};

TEST_F(HistoryShortcut, OpensThePanelOverTheProgramAndADigitPastesIntoIt)
{
    const Pid editor = editorWithTwoClips();
    pressHistoryShortcut();
    ASSERT_TRUE(backend->waitUntil([] { return shownPanel() != nullptr; })) << "no panel after the shortcut";
    EXPECT_TRUE(backend->waitUntil([] { return viewable(*shownPanel()); }));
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
    ASSERT_TRUE(backend->waitUntil([] { return shownPanel() != nullptr && viewable(*shownPanel()); }));
    backend->pressKey(KeyCodes::returnKey);
    EXPECT_TRUE(backend->waitUntil([&] { return backend->peerFieldValue(editor, 0) == "To:田中様"; }))
        << backend->peerFieldValue(editor, 0).value_or("");
}

}  // namespace
