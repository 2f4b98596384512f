// The Linux desktop's own choices beyond the contract suites: when there is no X11 display,
// when the information file configures updates, and how the autostart entry reads.

#include <cstdlib>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "logic/app_settings.h"
#include "platform/contract/linux_backend.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/main_loop_scheduler.h"
#include "support/run_loop.h"
#include "support/temp_folder.h"

using platform::LoginItemStatus;
using platform::linux_desktop::LinuxDesktop;

namespace {

// Runs with the environment variable set (or unset) and puts it back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LinuxDesktopDisplay, WithoutAnX11DisplayTheErrorSaysWhatIsMissing)
{
    {
        ScopedVariable display("DISPLAY", nullptr);
        ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-0");
        auto error = LinuxDesktop::prepareEnvironment();
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->detail.find("X11"), std::string::npos) << error->detail;
        EXPECT_NE(error->detail.find("XWayland"), std::string::npos) << error->detail;
    }
    ScopedVariable display("DISPLAY", ":nowhere");
    ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    auto error = LinuxDesktop::prepareEnvironment();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->detail.find(":nowhere"), std::string::npos) << error->detail;
}

class LinuxDesktopFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
    }

    std::unique_ptr<LinuxDesktop> make(const std::string& informationEntries)
    {
        testsupport::writeFile(folder.path() / "info.plist",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                   + informationEntries + "</dict></plist>\n");
        auto made = LinuxDesktop::make({.informationFile = folder.path() / "info.plist",
                                        .settingsFolder = folder.path() / "settings",
                                        .autostartFolder = folder.path() / "autostart"});
        return std::move(std::get<std::unique_ptr<LinuxDesktop>>(made));
    }

    testsupport::TempFolder folder;
};

TEST_F(LinuxDesktopFiles, AnUpdaterExistsOnlyForAnHttpsFeedWithAnEd25519Key)
{
    const std::string key = "<key>UpdatePublicKey</key><string>11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=</string>";
    struct Case {
        std::string entries;
        bool configured;
    };
    const Case cases[] = {
        {"", false},
        {"<key>UpdateFeedURL</key><string>https://updates.example.org/nimbra.json</string>" + key, true},
        {"<key>UpdateFeedURL</key><string>http://updates.example.org/nimbra.json</string>" + key, false},
        {"<key>UpdateFeedURL</key><string>https://updates.example.org/nimbra.json</string>"
         "<key>UpdatePublicKey</key><string>__PUBLIC_KEY__</string>",
         false},
        {"<key>UpdateFeedURL</key><string>https://updates.example.org/nimbra.json</string>"
         "<key>UpdatePublicKey</key><string>c2hvcnQ=</string>",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(c.entries)->updater() != nullptr, c.configured) << c.entries;
}

TEST_F(LinuxDesktopFiles, TheAutostartEntryStartsThisProgramAndAHiddenOneIsOff)
{
    auto desktop = make("");
    auto& items = desktop->loginItems();
    ASSERT_TRUE(items.registerItem().ok());
    const auto entry = testsupport::readFile(folder.path() / "autostart" / "app.nimbra.Nimbra.desktop");
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    EXPECT_NE(entry.find("Exec=\"" + self + "\"\n"), std::string::npos) << entry;
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);

    // The user switched it off in the desktop's settings, which hide the entry.
    testsupport::writeFile(folder.path() / "autostart" / "app.nimbra.Nimbra.desktop", entry + "Hidden=true\n");
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);

    // A folder in the way of the entry: the failure says what failed, why, and where.
    std::filesystem::remove(folder.path() / "autostart" / "app.nimbra.Nimbra.desktop");
    std::filesystem::create_directories(folder.path() / "autostart" / "app.nimbra.Nimbra.desktop" / "x");
    auto failure = items.registerItem();
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.error().reason, platform::LoginItemError::Reason::itemNotWritten);
    EXPECT_TRUE(failure.error().cause);
    EXPECT_EQ(failure.error().folder, folder.path() / "autostart");
}

// What the user reads when the autostart folder cannot be made: a file stands in its place.
TEST_F(LinuxDesktopFiles, AFileInTheAutostartFoldersPlaceIsToldInJapaneseWithTheFolderToCheck)
{
    auto desktop = make("");
    testsupport::writeFile(folder.path() / "autostart", "not a folder");
    nimbra::AppSettings settings(std::make_shared<platform::files::PlistUserDefaults>(std::nullopt), desktop->loginItems());
    settings.setLaunchAtLogin(true);
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_EQ(settings.launchAtLoginError(),
              "設定できませんでした：自動起動フォルダを作成できません（途中にフォルダではないファイルがあります）"
              "\n（自動起動フォルダ " + (folder.path() / "autostart").string() + " とそのアクセス権を確認してください）");
}

// Image work may keep both of its threads busy for seconds; the database's work and the
// clipboard's reads have threads of their own and run meanwhile.
TEST(LinuxScheduler, DatabaseAndClipboardWorkNeverWaitBehindImageWork)
{
    if (!contract::LinuxBackend::isAvailable())
        GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
    auto scheduler = platform::linux_desktop::makeMainLoopScheduler();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 4; ++i)
        scheduler->runInBackground(platform::BackgroundLane::general, [released] { released.wait(); }, [] {});
    bool database = false;
    bool clipboard = false;
    scheduler->runInBackground(platform::BackgroundLane::database, [] {}, [&] { database = true; });
    scheduler->runInBackground(platform::BackgroundLane::clipboard, [] {}, [&] { clipboard = true; });
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return database && clipboard; }));
    release.set_value();
}

// Delayed work that is cancelled before its time wakes nothing: the quiet period before a
// save is cancelled at every sync cycle, and an idle program must stay asleep.
TEST(LinuxScheduler, CancelledDelayedWorkFiresNoTimer)
{
    if (!contract::LinuxBackend::isAvailable())
        GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
    contract::LinuxBackend backend;
    auto& desktop = backend.desktop();
    bool ran = false;
    auto cancelled = desktop.scheduler().scheduleAfter(0.05, [&] { ran = true; });
    bool due = false;
    auto later = desktop.scheduler().scheduleAfter(0.2, [&] { due = true; });
    const auto firings = desktop.timerFiringsForTesting();
    cancelled->cancel();
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return due; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(desktop.timerFiringsForTesting(), firings + 1) << "only the work still due woke the loop";
}

}  // namespace
