#include "logic/app_settings.h"

#include <cerrno>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/files/plist_user_defaults.h"
#include "platform/sim/sim_login_items.h"
#include "support/temp_folder.h"

namespace nimbra {
namespace {

using platform::LoginItemStatus;
using platform::files::PlistUserDefaults;
using platform::sim::SimLoginItems;

platform::UserDefaults::Data bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

class AppSettingsTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder.path() / "defaults.plist"; }

    // A fresh model over the defaults file, as the program makes at launch.
    std::unique_ptr<AppSettings> launch()
    {
        defaults = std::make_shared<PlistUserDefaults>(file());
        auto settings = std::make_unique<AppSettings>(defaults, loginItems);
        settings->onChange = [this] { ++changes; };
        settings->onShortcutsChange = [this] { ++shortcutChanges; };
        return settings;
    }

    testsupport::TempFolder folder;
    SimLoginItems loginItems;
    std::shared_ptr<PlistUserDefaults> defaults;
    int changes = 0;
    int shortcutChanges = 0;
};

TEST_F(AppSettingsTest, NothingStoredGivesTheDefaultsAndWritesNothing)
{
    auto settings = launch();
    EXPECT_TRUE(settings->suggestionsEnabled());
    EXPECT_EQ(settings->historyShortcut(), (Shortcut{9, 0x1200, "Super+Shift+V"}));
    EXPECT_EQ(settings->acceptShortcut(), (Shortcut{9, 0x1800, "Super+Alt+V"}));
    EXPECT_EQ(settings->queueShortcut(), (Shortcut{12, 0x1800, "Super+Alt+Q"}));
    EXPECT_FALSE(settings->isRecordingShortcut());
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_FALSE(settings->launchAtLoginError());
    EXPECT_EQ(changes + shortcutChanges, 0);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(AppSettingsTest, SettingsSurviveARestart)
{
    const Shortcut recorded{40, 0x900, "Ctrl+Alt+K"};
    {
        auto settings = launch();
        settings->setSuggestionsEnabled(false);
        settings->setQueueShortcut(recorded);
    }
    auto settings = launch();
    EXPECT_FALSE(settings->suggestionsEnabled());
    EXPECT_EQ(settings->queueShortcut(), recorded);
    EXPECT_EQ(settings->historyShortcut(), Shortcut::historyDefault());
    EXPECT_EQ(settings->acceptShortcut(), Shortcut::acceptDefault());
}

TEST_F(AppSettingsTest, AStoredHistoryShortcutStaysAsStoredWhateverTheDefault)
{
    // The combination that was once the default, recorded by the user: still theirs.
    const Shortcut recorded{9, 0x300, "Ctrl+Shift+V"};
    PlistUserDefaults(file()).setData(historyShortcutKey, *recorded.encoded());
    EXPECT_EQ(launch()->historyShortcut(), recorded);
}

TEST_F(AppSettingsTest, BadStoredValuesGiveTheirDefaultsAndStayUntilAssigned)
{
    {
        PlistUserDefaults seed(file());
        seed.setString(suggestionsEnabledKey, "false");
        seed.setData(historyShortcutKey, bytes(R"({"keyCode":40,"modifiers":256})"));
        seed.setData(acceptShortcutKey, *Shortcut{40, 0x100, "Ctrl+K"}.encoded());
        seed.setBool(queueShortcutKey, true);
    }
    auto settings = launch();
    EXPECT_TRUE(settings->suggestionsEnabled()) << "a text is not a Boolean";
    EXPECT_EQ(settings->historyShortcut(), Shortcut::historyDefault());
    EXPECT_EQ(settings->acceptShortcut(), (Shortcut{40, 0x100, "Ctrl+K"}));
    EXPECT_EQ(settings->queueShortcut(), Shortcut::queueDefault());
    EXPECT_EQ(defaults->stringForKey(suggestionsEnabledKey), "false");
}

TEST_F(AppSettingsTest, StoredFalseReadsFalse)
{
    PlistUserDefaults(file()).setBool(suggestionsEnabledKey, false);
    EXPECT_FALSE(launch()->suggestionsEnabled());
}

TEST_F(AppSettingsTest, EveryAssignmentStoresThenFiresItsCallback)
{
    auto settings = launch();
    std::optional<bool> storedWhenFired;
    settings->onChange = [&] {
        ++changes;
        storedWhenFired = defaults->boolForKey(suggestionsEnabledKey);
    };
    settings->setSuggestionsEnabled(true);  // the value it already has
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(storedWhenFired, true);

    std::optional<Shortcut> shortcutWhenFired;
    settings->onShortcutsChange = [&] {
        ++shortcutChanges;
        shortcutWhenFired = Shortcut::load(*defaults, historyShortcutKey);
    };
    settings->setHistoryShortcut(settings->historyShortcut());
    EXPECT_EQ(shortcutChanges, 1);
    EXPECT_EQ(shortcutWhenFired, Shortcut::historyDefault());
    EXPECT_EQ(changes, 1) << "a shortcut fires only its own callback";
}

TEST_F(AppSettingsTest, RecordingFiresShortcutsChangeEachTimeAndIsNotStored)
{
    auto settings = launch();
    settings->setIsRecordingShortcut(true);
    EXPECT_TRUE(settings->isRecordingShortcut());
    settings->setIsRecordingShortcut(false);
    EXPECT_EQ(shortcutChanges, 2);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(AppSettingsTest, ShortcutThatCannotBeEncodedIsKeptInMemoryOnly)
{
    auto settings = launch();
    settings->setAcceptShortcut(Shortcut{40, 0x100, "\xff"});
    EXPECT_EQ(settings->acceptShortcut().display, "\xff");
    EXPECT_FALSE(defaults->hasObject(acceptShortcutKey));
    EXPECT_EQ(shortcutChanges, 1);
}

TEST_F(AppSettingsTest, ViewsSeeEveryAssignment)
{
    auto settings = launch();
    int redraws = 0;
    const auto subscription = settings->observeValues([&] { ++redraws; });
    settings->setSuggestionsEnabled(false);
    settings->setShortcut(ShortcutRole::accept, Shortcut::queueDefault());
    settings->setIsRecordingShortcut(true);
    settings->setLaunchAtLogin(true);
    EXPECT_EQ(redraws, 4);
    EXPECT_EQ(settings->shortcut(ShortcutRole::accept), Shortcut::queueDefault());
}

TEST_F(AppSettingsTest, LaunchAtLoginMirrorsTheService)
{
    loginItems.setStatus(LoginItemStatus::enabled);
    auto settings = launch();
    EXPECT_TRUE(settings->launchAtLogin());

    settings->setLaunchAtLogin(false);
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_FALSE(settings->launchAtLoginError());
    EXPECT_EQ(changes, 1);

    loginItems.setStatus(LoginItemStatus::enabled);  // the user turns it on in the system settings
    settings->refreshLaunchAtLogin();
    EXPECT_TRUE(settings->launchAtLogin());
    EXPECT_EQ(changes, 1);
}

TEST_F(AppSettingsTest, LaunchAtLoginWaitingForApprovalStaysOffWithTheApprovalMessage)
{
    auto settings = launch();
    loginItems.scriptNextRegister(SimLoginItems::Outcome::needsApproval());
    settings->setLaunchAtLogin(true);
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_EQ(settings->launchAtLoginError(), "デスクトップの自動起動の設定で Nimbra を有効にしてください。");
    EXPECT_EQ(changes, 1);
}

TEST_F(AppSettingsTest, LaunchAtLoginFailureSaysWhatFailedWhyAndWhatToCheckOnThisDesktop)
{
    using Reason = platform::LoginItemError::Reason;
    const std::filesystem::path autostart = "/home/hanako/.config/autostart";
    const auto cause = [](int value) { return std::error_code(value, std::generic_category()); };
    const std::string checkFolder = "\n（自動起動フォルダ /home/hanako/.config/autostart とそのアクセス権を確認してください）";
    const struct {
        platform::LoginItemError error;
        std::string message;
    } cases[] = {
        {{Reason::folderNotMade, cause(ENOTDIR), autostart},
         "設定できませんでした：自動起動フォルダを作成できません（途中にフォルダではないファイルがあります）" + checkFolder},
        {{Reason::itemNotWritten, cause(EACCES), autostart},
         "設定できませんでした：自動起動の項目を書き込めません（アクセス権がありません）" + checkFolder},
        {{Reason::itemNotWritten, cause(EISDIR), autostart},
         "設定できませんでした：自動起動の項目を書き込めません（同じ名前のフォルダがあります）" + checkFolder},
        {{Reason::itemNotRemoved, cause(EROFS), autostart},
         "設定できませんでした：自動起動の項目を削除できません（読み取り専用の場所です）" + checkFolder},
        {{Reason::itemNotWritten, cause(ENXIO), autostart},
         "設定できませんでした：自動起動の項目を書き込めません（システムのエラー 6）" + checkFolder},
        {{Reason::programNotNameable, {}, autostart},
         "設定できませんでした：このプログラムの場所を自動起動の項目に書き込めません" + checkFolder},
        {{Reason::noConfigurationFolder, {}, {}},
         "設定できませんでした：設定フォルダが決められません（$XDG_CONFIG_HOME も $HOME もありません）"
         "\n（ログインしたユーザーの環境に $HOME が設定されているか確認してください）"},
    };
    for (const auto& c : cases) {
        loginItems.setStatus(LoginItemStatus::enabled);
        auto settings = launch();
        loginItems.scriptNextUnregister(SimLoginItems::Outcome::fails(c.error));
        settings->setLaunchAtLogin(false);
        EXPECT_EQ(settings->launchAtLoginError(), c.message);
        EXPECT_TRUE(settings->launchAtLogin()) << "the item is still there";
    }
    EXPECT_EQ(changes, int(std::size(cases)));
}

TEST_F(AppSettingsTest, TheNextChangeThatGoesThroughClearsTheMessage)
{
    loginItems.setStatus(LoginItemStatus::enabled);
    auto settings = launch();
    loginItems.scriptNextUnregister(SimLoginItems::Outcome::fails({.reason = platform::LoginItemError::Reason::itemNotRemoved}));
    settings->setLaunchAtLogin(false);
    EXPECT_TRUE(settings->launchAtLoginError());
    settings->setLaunchAtLogin(false);
    EXPECT_FALSE(settings->launchAtLogin());
    EXPECT_FALSE(settings->launchAtLoginError());
}

TEST_F(AppSettingsTest, ApprovalMessageReplacesAFailure)
{
    auto settings = launch();
    loginItems.scriptNextRegister(
        SimLoginItems::Outcome::fails({.reason = platform::LoginItemError::Reason::itemNotWritten},
                                      LoginItemStatus::requiresApproval));
    settings->setLaunchAtLogin(true);
    EXPECT_EQ(settings->launchAtLoginError(), "デスクトップの自動起動の設定で Nimbra を有効にしてください。");
}

}  // namespace
}  // namespace nimbra
