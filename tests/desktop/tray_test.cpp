// The tray icon in a real tray host (trayer) on the private X11 desktop: it shows, its menu
// draws the entries it is given with their symbols and as plain text, and the keys it shows
// work while the menu is open. NIMBRA_SCREENSHOT_DIR, when set, receives pictures of the
// screen with the menu open.

#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "desktop/support/held_keys.h"
#include "platform/contract/linux_backend.h"
#include "support/x_session.h"
#include "ui/status_tray.h"
#include "ui/tray_status_item.h"

using nimbra::StatusTray;
using nimbra::TrayEntry;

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

// X key symbols of the keys the tests press.
namespace Keysym {
constexpr std::uint32_t controlL = 0xffe3;
constexpr std::uint32_t q = 'q';
constexpr std::uint32_t comma = ',';
constexpr std::uint32_t b = 'b';
constexpr std::uint32_t keypad2 = 0xffb2;
}  // namespace Keysym

QAction* actionTitled(QMenu& menu, const QString& shown)
{
    for (QAction* action : menu.actions()) {
        if (action->iconText() == shown)  // the title as the menu draws it
            return action;
    }
    return nullptr;
}

bool menuIsOpen()
{
    auto* popup = QApplication::activePopupWidget();
    return popup && popup->isVisible();
}

// Whether the symbol is drawn, and in the menu's text colour.
bool drawsSymbol(const QAction& action, const QColor& text)
{
    const QImage image = action.icon().pixmap(16).toImage();
    bool drawn = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            if (pixel.rgb() != text.rgb())
                return false;
            drawn = true;
        }
    }
    return drawn;
}

ravix::ClipItem clip(std::string text, ravix::ClipKind kind)
{
    ravix::ClipItem item;
    item.id = ravix::Uuid::random();
    item.text = std::move(text);
    item.kind = kind;
    return item;
}

TEST_F(Tray, TheProgramsMenuShowsSymbolsAndPlainTextAndItsKeysWorkWhileItIsOpen)
{
    ASSERT_TRUE(backend->waitUntil([] { return StatusTray::isAvailable(); }));
    std::vector<nimbra::MenuEntry> performed;
    nimbra::TrayStatusItem item({.menuNeedsUpdate = [] {}, .perform = [&](const nimbra::MenuEntry& entry) {
                                     performed.push_back(entry);
                                 }});
    const auto url = clip("https://example.jp/search?a=1&b=2", ravix::ClipKind::url);
    const auto note = clip("<b>太字</b>の話\n2 行目", ravix::ClipKind::text);
    const auto picture = clip("画像 640×480", ravix::ClipKind::image);  // its file is gone
    nimbra::StatusMenu::Contents contents{
        .historyShortcutDisplay = "Ctrl+Shift+V",
        .items = {url, note, picture},
        .thumbnails = {std::nullopt, std::nullopt, std::nullopt},
        .queueShortcutDisplay = "Super+Alt+Q",
        .frontmostApp = nimbra::StatusMenu::FrontmostApp{.bundleID = "org.example.Tom", .name = "Tom & Jerry"},
    };
    item.setMenu(nimbra::StatusMenu::entries(contents));
    QMenu& menu = *item.trayForTesting().menuForTesting();
    const QColor text = menu.palette().color(QPalette::Active, QPalette::Text);

    // "&" is a character like the others: shown, and no access key.
    QAction* urlEntry = actionTitled(menu, QStringLiteral("https://example.jp/search?a=1&b=2"));
    ASSERT_NE(urlEntry, nullptr) << "the address is not shown as it is";
    EXPECT_TRUE(QKeySequence::mnemonic(urlEntry->text()).isEmpty());
    EXPECT_NE(actionTitled(menu, QStringLiteral("「Tom & Jerry」を除外する")), nullptr);
    // The tool tip shows markup as the text it is.
    QAction* noteEntry = actionTitled(menu, QStringLiteral("<b>太字</b>の話 ⏎ 2 行目"));
    ASSERT_NE(noteEntry, nullptr);
    QTextDocument tip;
    tip.setHtml(noteEntry->toolTip());
    EXPECT_EQ(tip.toPlainText().toStdString(), "<b>太字</b>の話\n2 行目");

    // A symbol beside each clip by its kind, the photo for a picture that is gone, the list
    // beside the queue switch; all in the menu's text colour.
    EXPECT_TRUE(drawsSymbol(*urlEntry, text));
    EXPECT_TRUE(drawsSymbol(*noteEntry, text));
    QAction* pictureEntry = actionTitled(menu, QStringLiteral("画像 640×480"));
    ASSERT_NE(pictureEntry, nullptr);
    EXPECT_TRUE(drawsSymbol(*pictureEntry, text));
    QAction* queueEntry = actionTitled(menu, QStringLiteral("ペーストキューを開始（Super+Alt+Q）"));
    ASSERT_NE(queueEntry, nullptr);
    EXPECT_TRUE(drawsSymbol(*queueEntry, text));
    EXPECT_NE(urlEntry->icon().pixmap(16).toImage(), noteEntry->icon().pixmap(16).toImage())
        << "an address and a text show the same symbol";

    testsupport::HeldKeys keys;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto open = [&] {
        item.trayForTesting().popUpMenuForTesting(screen.right() - 420, 26);
        EXPECT_TRUE(backend->waitUntil(menuIsOpen));
        backend->settle();
    };
    open();
    if (const char* folder = std::getenv("NIMBRA_SCREENSHOT_DIR"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(folder) + "/tray-menu-symbols.png");

    // The "b" of "&b=2" picks nothing.
    keys.pressSymbols({Keysym::b});
    backend->settle();
    EXPECT_TRUE(performed.empty());
    EXPECT_TRUE(menuIsOpen());

    // The keypad's 2 with Num Lock off, Ctrl+, and Ctrl+Q, each while the menu is open.
    const struct {
        std::initializer_list<std::uint32_t> keys;
        nimbra::MenuAction action;
        std::variant<std::monostate, ravix::Uuid, std::string> clip;
    } cases[] = {
        {{Keysym::keypad2}, nimbra::MenuAction::pasteFromMenu, note.id},
        {{Keysym::controlL, Keysym::comma}, nimbra::MenuAction::openSettings, {}},
        {{Keysym::controlL, Keysym::q}, nimbra::MenuAction::terminate, {}},
    };
    ASSERT_FALSE(keys.numLock());
    for (const auto& c : cases) {
        performed.clear();
        if (!menuIsOpen())
            open();
        keys.pressSymbols(c.keys);
        EXPECT_TRUE(backend->waitUntil([&] { return !performed.empty(); })) << "nothing ran";
        ASSERT_EQ(performed.size(), 1u);
        EXPECT_EQ(performed[0].action, c.action);
        EXPECT_EQ(performed[0].representedObject, c.clip);
        EXPECT_FALSE(menuIsOpen());
    }
}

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
