// The tray icon in a real tray host (trayer) on the private X11 desktop: it shows, its menu
// draws the entries it is given, and a digit picks an entry while the menu is open.
// NIMBRA_SCREENSHOT_DIR, when set, receives a picture of the screen with the menu open.

#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include "platform/contract/linux_backend.h"
#include "platform/linux/status_tray.h"
#include "support/x_session.h"

using platform::linux_desktop::StatusTray;
using platform::linux_desktop::TrayEntry;

namespace {

class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tray host has to be there before the program asks for a tray.
        auto& session = testsupport::XSession::shared(testsupport::XSession::Tray::host);
        if (!session.available() || !contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop with a tray for the tests: " << session.reason();
        backend = std::make_unique<contract::LinuxBackend>();
    }

    std::unique_ptr<contract::LinuxBackend> backend;
};

TEST_F(Tray, TheMenuDrawsItsEntriesAndADigitPicksOne)
{
    ASSERT_TRUE(backend->waitUntil([] { return StatusTray::isAvailable(); }));
    StatusTray tray;
    std::vector<std::string> picked;
    int opened = 0;
    tray.onMenuAboutToShow = [&] { ++opened; };
    auto pick = [&](std::string what) { return [&picked, what] { picked.push_back(what); }; };
    tray.setEntries({
        {.title = "履歴（Super+Alt+V でパネル表示）", .enabled = false},
        {.title = "会議は 15 時から 3F 会議室で", .key = "1", .toolTip = "会議は 15 時から 3F 会議室で", .onTrigger = pick("first")},
        {.title = "〒150-0002 東京都渋谷区渋谷2-21-1", .key = "2", .onTrigger = pick("second")},
        TrayEntry::separator(),
        {.title = "ペーストキュー：残り 3 件（Ctrl+V で古い順に貼り付け）", .enabled = false},
        {.title = "ペーストキューを終了（Super+Alt+Q）", .onTrigger = pick("queue")},
        TrayEntry::separator(),
        {.title = "入力欄で自動提案する", .checked = true, .onTrigger = pick("suggest")},
        {.title = "設定…", .key = "Ctrl+,", .onTrigger = pick("settings")},
        {.title = "Nimbra を終了", .key = "Ctrl+Q", .onTrigger = pick("quit")},
    });
    tray.setStatus(3, "Nimbra — ペーストキュー 3 件");
    tray.show();
    EXPECT_EQ(tray.menuTitlesForTesting().size(), 10u);
    EXPECT_EQ(tray.menuTitlesForTesting()[3], "---");

    // Open the menu under the tray host's bar at the top right, as a click would.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    tray.popUpMenuForTesting(screen.right() - 420, 26);
    ASSERT_TRUE(backend->waitUntil([] {
        auto* popup = QApplication::activePopupWidget();
        return popup && popup->isVisible();
    }));
    EXPECT_EQ(opened, 1);
    backend->settle();
    if (const char* folder = std::getenv("NIMBRA_SCREENSHOT_DIR"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(folder) + "/tray-menu.png");

    backend->pressKey(platform::KeyCodes::digit2);
    EXPECT_TRUE(backend->waitUntil([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::string>{"second"});
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
