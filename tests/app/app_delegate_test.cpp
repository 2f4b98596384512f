// The delegate's own duties over the simulated desktop, with plain recording views: what the
// views are told, the shortcuts while one is recorded, the launch-at-login alert, and menu
// entries whose clip or image has gone.

#include "logic/app_delegate.h"

#include <gtest/gtest.h>

#include "logic/cloud_start.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/key_codes.h"
#include "platform/qt/toolkit_image_coder.h"
#include "platform/sim/sim_desktop.h"
#include "support/clipboard_world.h"
#include "support/cloud_backends.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace nimbra {
namespace {

namespace Key = platform::KeyCodes;
namespace Flag = platform::EventFlags;

struct RecordingViews final : AppViews {
    struct Panel final : HistoryPanel {
        explicit Panel(RecordingViews& views) : views(views) {}
        void show(std::optional<ravix::ClipKind> recommended) override
        {
            visible = true;
            views.recommended.push_back(recommended);
        }
        void hide() override { visible = false; }
        bool isVisible() const override { return visible; }
        void keepThumbnail(const std::string& hash, const platform::Image&) override { keptThumbnails.push_back(hash); }
        RecordingViews& views;
        bool visible = false;
        std::vector<std::string> keptThumbnails;
    };
    struct Strip final : SuggestionPanel {
        void show(std::vector<ravix::ClipItem> shown, ravix::ClipKind, std::optional<platform::Rect>) override
        {
            items = std::move(shown);
        }
        void hide() override { items.clear(); }
        std::optional<ravix::ClipItem> topVisibleSuggestion() const override
        {
            return items.empty() ? std::nullopt : std::optional(items.front());
        }
        std::vector<ravix::ClipItem> items;
    };
    struct Window final : SettingsWindow {
        void show() override { ++shown; }
        int shown = 0;
    };
    struct Item final : StatusItem {
        void setMenu(const std::vector<MenuEntry>& entries) override
        {
            menu = entries;
            menus.push_back(entries);
        }
        void setButton(const StatusButton&) override {}
        std::vector<MenuEntry> menu;
        std::vector<std::vector<MenuEntry>> menus;  // every one set
    };

    std::unique_ptr<SettingsWindow> makeSettingsWindow(AppSettings&, ExclusionStore&) override { return std::make_unique<Window>(); }
    std::unique_ptr<HistoryPanel> makeHistoryPanel(std::shared_ptr<ravix::HistoryStore>, HistoryPick) override
    {
        auto made = std::make_unique<Panel>(*this);
        panel = made.get();
        return made;
    }
    std::unique_ptr<SuggestionPanel> makeSuggestionPanel(SuggestionPick, std::function<void()>) override
    {
        return std::make_unique<Strip>();
    }
    std::unique_ptr<StatusItem> makeStatusItem(StatusItemHandlers) override
    {
        auto made = std::make_unique<Item>();
        item = made.get();
        return made;
    }
    void runAlert(std::string_view message, std::string_view text) override
    {
        alerts.push_back(std::string(message) + ": " + std::string(text));
    }
    void terminate() override { ++terminated; }

    Item* item = nullptr;
    Panel* panel = nullptr;
    std::vector<std::optional<ravix::ClipKind>> recommended;
    std::vector<std::string> alerts;
    int terminated = 0;
};

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() { launch({folder.path() / "cloud"}); }

    // Makes the delegate anew over the same folder, syncing through the configuration.
    void launch(platform::cloud::CloudConfiguration cloud)
    {
        delegate.reset();
        delegate = std::make_unique<AppDelegate>(makeAppEnvironment(desktop, {
                                                                        .imageCoder = coder,
                                                                        .views = views,
                                                                        .dataHome = folder.path(),
                                                                        .makeCloudSync = CloudStart::syncOver(cloud),
                                                                        .defaults = defaults,
                                                                    }));
        delegate->applicationDidFinishLaunching();
    }
    ~AppDelegateTest() override { quit(desktop, delegate); }

    const MenuEntry& entry(std::string_view titleStart)
    {
        delegate->menuNeedsUpdate();
        for (const MenuEntry& e : views.item->menu)
            if (std::string_view(e.title).starts_with(titleStart))
                return e;
        throw std::runtime_error("no such entry");
    }

    platform::sim::SimDesktop desktop;
    testsupport::TempFolder folder;
    std::shared_ptr<platform::files::PlistUserDefaults> defaults =
        std::make_shared<platform::files::PlistUserDefaults>(std::nullopt);
    platform::ToolkitImageCoder coder;
    RecordingViews views;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, HistoryLivesInRavixUnderTheDataHome)
{
    EXPECT_EQ(delegate->store().baseURL(), folder.path() / "Ravix");
}

TEST_F(AppDelegateTest, ShortcutsAreGoneWhileOneIsRecordedAndComeBackWithTheNewValues)
{
    delegate->settings().setIsRecordingShortcut(true);
    desktop.pressKey(Key::v, Flag::command | Flag::shift);
    EXPECT_TRUE(views.recommended.empty());

    delegate->settings().setHistoryShortcut({Key::h, 0x100 | 0x800, "Ctrl+Alt+H"});
    delegate->settings().setIsRecordingShortcut(false);
    desktop.pressKey(Key::v, Flag::command | Flag::shift);
    EXPECT_TRUE(views.recommended.empty());
    desktop.pressKey(Key::h, Flag::command | Flag::option);
    EXPECT_EQ(views.recommended.size(), 1u);
    EXPECT_EQ(entry("履歴（").title, "履歴（Ctrl+Alt+H でパネル表示）");
}

TEST_F(AppDelegateTest, HistoryShortcutRecommendsTheKindOfTheFocusedField)
{
    desktop.pressKey(Key::v, Flag::control | Flag::shift);  // no field reported yet
    desktop.pressKey(Key::v, Flag::control | Flag::shift);  // closes it
    auto app = desktop.launch({.bundleIdentifier = "org.example.Shop", .name = "Shop"});
    desktop.click(app.addElement({.placeholder = "郵便番号", .value = std::string()}));
    desktop.advance(0.5);
    desktop.pressKey(Key::v, Flag::control | Flag::shift);
    EXPECT_EQ(views.recommended, (std::vector<std::optional<ravix::ClipKind>>{std::nullopt, ravix::ClipKind::postalCode}));
}

// The desktop's menu may take the focus from the window the user was in (a panel that
// becomes active): the pick goes back there. Where nothing moved, nothing is activated.
TEST_F(AppDelegateTest, AMenuPickGoesToTheWindowTheMenuOpenedOver)
{
    auto editor = desktop.launch({.bundleIdentifier = "org.example.Editor", .name = "Editor"});
    auto field = editor.addElement({.value = std::string()});
    auto panel = desktop.launch({.bundleIdentifier = "org.example.Panel", .name = "Panel"});
    desktop.click(field);
    desktop.pasteboard().clearContents();
    desktop.pasteboard().setString("hello");
    desktop.advance(0.5);

    const MenuEntry pick = entry("hello");
    desktop.activate(panel);
    delegate->perform(pick);
    desktop.advance(pasteDelayAfterActivation);
    EXPECT_EQ(desktop.frontmostApp(), editor);
    EXPECT_EQ(field.value(), "hello");

    const MenuEntry again = entry("hello");
    delegate->perform(again);
    desktop.advance(pasteDelay);
    EXPECT_EQ(field.value(), "hellohello");
}

TEST_F(AppDelegateTest, LaunchAtLoginFailureIsShownInAnAlert)
{
    desktop.loginItems().scriptNextRegister(platform::sim::SimLoginItems::Outcome::fails(
        {platform::LoginItemError::Reason::itemNotWritten, std::make_error_code(std::errc::permission_denied), "/autostart"}));
    delegate->perform(entry("ログイン時に起動"));
    ASSERT_EQ(views.alerts.size(), 1u);
    EXPECT_TRUE(views.alerts[0].starts_with("ログイン時の起動: ")) << views.alerts[0];

    // Switched on behind the program's back: the next opening shows it checked.
    desktop.loginItems().setStatus(platform::LoginItemStatus::enabled);
    EXPECT_EQ(entry("ログイン時に起動").state, MenuItemState::on);
    EXPECT_TRUE(delegate->settings().launchAtLogin());
}

TEST_F(AppDelegateTest, MenuEntryOfAGoneClipOrImageDoesNothingButBeep)
{
    desktop.pasteboard().clearContents();
    desktop.pasteboard().setString("kept");
    desktop.advance(0.5);
    const MenuEntry stale = entry("kept");
    delegate->store().clear();
    const auto before = desktop.pasteboard().changeCount();
    delegate->perform(stale);
    EXPECT_EQ(desktop.pasteboard().changeCount(), before);

    const auto png = coder.encodePNG(apptest::solidImage(40, 10));
    delegate->store().addImage(*png, 40, 10);
    const MenuEntry image = entry("画像");
    EXPECT_EQ(std::get<MenuPicture>(image.image).size, (platform::Size{16, 4}));
    std::filesystem::remove(*delegate->store().imageURL(delegate->store().items()[0]));
    EXPECT_EQ(std::get<MenuSymbol>(entry("画像").image).name, "photo");
    delegate->perform(entry("画像"));
    EXPECT_EQ(desktop.sound().beepCount(), 1);
}

// The pictures of a copied image come from the capture's decoded copy: the menu shows it
// even when the file cannot be decoded any more, and the panel got it too.
TEST_F(AppDelegateTest, ACopiedImagesPicturesAreReadyWithItsClip)
{
    auto& pasteboard = desktop.pasteboard();
    pasteboard.declareTypes({std::string(platform::PasteboardType::png)});
    pasteboard.setData(*coder.encodePNG(apptest::solidImage(400, 100)), platform::PasteboardType::png);
    desktop.advance(0.5);
    ASSERT_EQ(delegate->store().items().size(), 1u);
    testsupport::writeFile(*delegate->store().imageURL(delegate->store().items()[0]), "no longer a picture");

    const MenuEntry& image = entry("画像");
    ASSERT_TRUE(std::holds_alternative<MenuPicture>(image.image));
    EXPECT_EQ(std::get<MenuPicture>(image.image).size, (platform::Size{16, 4}));
    ASSERT_NE(views.panel, nullptr);
    EXPECT_EQ(views.panel->keptThumbnails, std::vector<std::string>{*delegate->store().items()[0].imageHash});
}

// A change only marks the menu stale; it is built when it is about to open, with every change.
TEST_F(AppDelegateTest, MenuIsBuiltWhenItOpensNotAtEveryChange)
{
    const std::size_t built = views.item->menus.size();
    EXPECT_FALSE(delegate->menuIsStale());
    desktop.pasteboard().clearContents();
    desktop.pasteboard().setString("copied");
    desktop.advance(0.5);
    delegate->pasteQueue().start();
    delegate->settings().setSuggestionsEnabled(false);
    delegate->exclusions().add("org.example.other");
    EXPECT_EQ(views.item->menus.size(), built);
    EXPECT_TRUE(delegate->menuIsStale());

    EXPECT_EQ(entry("copied").title, "copied");
    EXPECT_EQ(entry("入力欄で自動提案する").state, MenuItemState::off);
    EXPECT_TRUE(entry("ペーストキューを終了").enabled);
    EXPECT_FALSE(delegate->menuIsStale());
}

TEST_F(AppDelegateTest, SettingsAndQuitGoToTheirViews)
{
    delegate->perform(entry("設定…"));
    delegate->perform(entry("Nimbra を終了"));
    EXPECT_EQ(views.terminated, 1);
}

// A server's database that would let others at the clips stops the sync, and the menu says so
// in its first line until the administrator has set it up.
TEST_F(AppDelegateTest, ASyncServerThatRefusesToSyncIsTheMenusFirstLineUntilItIsSetUp)
{
    auto* server = cloudtest::PostgresServer::shared();
    if (!server)
        GTEST_SKIP() << "no PostgreSQL server here";
    const std::string database = server->createEmptyDatabase();
    testsupport::TempFolder assets;
    testsupport::LogCapture log;
    launch({std::nullopt, platform::cloud::ServerConnection{server->connectionString("alice", database), assets.path()}});
    desktop.advance(0);
    delegate->menuNeedsUpdate();

    EXPECT_EQ(views.item->menu.at(0).title, "\u26A0\uFE0E 同期できません：サーバーのデータベースが設定されていません");
    EXPECT_FALSE(views.item->menu.at(0).enabled);
    EXPECT_EQ(views.item->menu.at(0).toolTip, "サーバーの管理者に、README の手順どおり server-setup.sql を実行してもらってください。");
    EXPECT_TRUE(views.item->menu.at(1).isSeparator);
    ASSERT_EQ(log.warningsIn("nimbra.sync").size(), 1u);
    EXPECT_NE(log.warningsIn("nimbra.sync")[0].find("server-setup.sql"), std::string::npos);
    desktop.advance(AppDelegate::syncInterval);  // refused again: said once
    EXPECT_EQ(log.warningsIn("nimbra.sync").size(), 1u);

    server->runSetUp(database);
    desktop.advance(AppDelegate::syncInterval);
    delegate->menuNeedsUpdate();
    EXPECT_TRUE(views.item->menu.at(0).title.starts_with("履歴（")) << views.item->menu.at(0).title;
}

// A history the disk has no room for stays in memory, is said to be lost so far, and is
// written once there is room again, with no further copy needed.
TEST_F(AppDelegateTest, AHistoryThatCannotBeWrittenIsWrittenAgainUntilItGoesThrough)
{
    delegate.reset();
    const auto base = folder.path() / "Ravix";
    // Nothing can be written in the file's place: a folder that cannot even be set aside.
    std::filesystem::create_directories(base / "history.json" / "inside");
    for (int n = 1; n <= 100; ++n)
        std::filesystem::create_directories(base / (n == 1 ? std::string("history.json.damaged")
                                                           : "history.json.damaged-" + std::to_string(n)));
    testsupport::LogCapture log;
    launch({folder.path() / "cloud"});
    desktop.pasteboard().clearContents();
    desktop.pasteboard().setString("会議は 15 時から");
    desktop.advance(0.5);
    ASSERT_EQ(delegate->store().items().size(), 1u);
    EXPECT_TRUE(delegate->store().hasUnsavedChanges());
    EXPECT_EQ(log.warningsIn("nimbra.store").size(), 1u);

    desktop.advance(AppDelegate::saveRetryInterval);  // still no room: tried and kept
    EXPECT_TRUE(delegate->store().hasUnsavedChanges());
    EXPECT_EQ(log.warningsIn("nimbra.store").size(), 1u);

    std::filesystem::remove_all(base / "history.json");
    desktop.advance(AppDelegate::saveRetryInterval);
    EXPECT_FALSE(delegate->store().hasUnsavedChanges());
    const auto written = ravix::ClipJson::decodeList(testsupport::readFile(base / "history.json"));
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ(written->at(0).text, "会議は 15 時から");
}

}  // namespace
}  // namespace nimbra
