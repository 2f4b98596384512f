#include "ui/settings_window.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "logic/app_settings.h"
#include "logic/exclusion_store.h"
#include "logic/shortcut.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/key_codes.h"
#include "platform/sim/sim_desktop.h"
#include "ui/exclusion_settings.h"
#include "ui/form_controls.h"
#include "ui/shortcut_recorder_view.h"

namespace {

namespace Keys = platform::KeyCodes;
namespace Flags = platform::EventFlags;
using nimbra::AppSettings;
using nimbra::ExclusionStore;
using nimbra::SettingsWindowController;
using nimbra::Shortcut;
using platform::LoginItemStatus;
using platform::sim::SimLoginItems;

class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest()
    {
        settings.onChange = [this] { events.push_back("change"); };
        settings.onShortcutsChange = [this] {
            events.push_back("shortcuts " + settings.historyShortcut().display + " " + settings.acceptShortcut().display +
                             " " + settings.queueShortcut().display + (settings.isRecordingShortcut() ? " recording" : ""));
        };
    }

    nimbra::GeneralSettingsView& general() { return *controller.view()->general(); }
    nimbra::ShortcutRecorderView& recorder(int row) { return *general().recorders()[std::size_t(row)]; }

    // The user at the keyboard while the settings window has the keyboard focus.
    void press(platform::KeyCode key, std::uint64_t flags = 0)
    {
        desktop.setOwnWindowHasKeyFocus(true);
        desktop.pressKey(key, flags);
    }

    platform::sim::SimDesktop desktop;
    std::shared_ptr<platform::files::PlistUserDefaults> defaults =
        std::make_shared<platform::files::PlistUserDefaults>(std::nullopt);
    AppSettings settings{defaults, desktop.loginItems()};
    ExclusionStore exclusions{defaults};
    SettingsWindowController controller{
        settings, exclusions, {desktop.workspace(), desktop.screens(), desktop.localKeyMonitor(), desktop.sound()}};
    std::vector<std::string> events;
};

TEST_F(SettingsWindowTest, OneWindowMadeOnFirstShowAndReused)
{
    EXPECT_EQ(controller.window(), nullptr);
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Nimbra 設定");
    EXPECT_EQ(window->width(), 480);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(controller.view()->tabs()->tabText(0), "一般");
    EXPECT_EQ(controller.view()->tabs()->tabText(1), "除外アプリ");

    window->close();
    controller.show();
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), window);
    int windows = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        windows += widget->windowTitle() == "Nimbra 設定";
    EXPECT_EQ(windows, 1);
}

TEST_F(SettingsWindowTest, ResetStoresAndReportsAllThreeShortcutsButNoChange)
{
    settings.setAcceptShortcut({4, 0x1800, "Super+Alt+H"});
    controller.show();
    events.clear();

    general().resetButton()->click();
    EXPECT_EQ(events, (std::vector<std::string>{"shortcuts Super+Shift+V Super+Alt+H Super+Alt+Q", "shortcuts Super+Shift+V Super+Alt+V Super+Alt+Q",
                                                "shortcuts Super+Shift+V Super+Alt+V Super+Alt+Q"}));
    for (auto key : {nimbra::historyShortcutKey, nimbra::acceptShortcutKey, nimbra::queueShortcutKey})
        EXPECT_TRUE(defaults->hasObject(key)) << key;
    EXPECT_EQ(recorder(1).text(), "Super+Alt+V");
}

TEST_F(SettingsWindowTest, TheLaunchSwitchShowsTheServiceAndItsMessage)
{
    controller.show();
    const int height = controller.window()->height();
    auto& loginItems = desktop.loginItems();
    loginItems.scriptNextRegister(SimLoginItems::Outcome::fails(
        {platform::LoginItemError::Reason::itemNotWritten, std::make_error_code(std::errc::permission_denied), "/autostart"}));
    general().launchSwitch()->click();
    EXPECT_FALSE(general().launchSwitch()->isChecked());
    EXPECT_TRUE(general().launchError()->isVisibleTo(&general()));
    EXPECT_TRUE(general().launchError()->text().startsWith("設定できませんでした：自動起動の項目を書き込めません（アクセス権がありません）"));
    EXPECT_EQ(general().launchError()->palette().color(QPalette::WindowText), QColor(255, 149, 0));
    // The window grows with the message, so nothing below it is squeezed.
    QApplication::processEvents();
    EXPECT_GT(controller.window()->height(), height);

    general().launchSwitch()->click();
    EXPECT_TRUE(general().launchSwitch()->isChecked());
    EXPECT_FALSE(general().launchError()->isVisibleTo(&general()));
}

TEST_F(SettingsWindowTest, ShowingTheGeneralTabAgainReadsTheLoginItem)
{
    controller.show();
    desktop.loginItems().setStatus(LoginItemStatus::enabled);
    EXPECT_FALSE(general().launchSwitch()->isChecked());
    controller.view()->tabs()->setCurrentIndex(1);
    controller.view()->tabs()->setCurrentIndex(0);
    EXPECT_TRUE(general().launchSwitch()->isChecked());
}

TEST_F(SettingsWindowTest, TheSuggestionsSwitchAndTheSettingAgree)
{
    controller.show();
    EXPECT_TRUE(general().suggestionsSwitch()->isChecked());
    general().suggestionsSwitch()->click();
    EXPECT_FALSE(settings.suggestionsEnabled());
    EXPECT_EQ(events, (std::vector<std::string>{"change"}));
    settings.setSuggestionsEnabled(true);  // the status menu, say
    EXPECT_TRUE(general().suggestionsSwitch()->isChecked());
}

TEST_F(SettingsWindowTest, RecordingAShortcut)
{
    controller.show();
    recorder(0).click();
    EXPECT_EQ(recorder(0).text(), "キーを押してください…（esc で取消）");
    EXPECT_TRUE(settings.isRecordingShortcut());

    press(Keys::a, Flags::shift);  // no control, option or command: a beep, and it goes on
    EXPECT_TRUE(recorder(0).isRecording());
    EXPECT_EQ(desktop.sound().beepCount(), 1);
    press(Keys::h, Flags::control | Flags::option);
    EXPECT_FALSE(recorder(0).isRecording());
    EXPECT_EQ(recorder(0).text(), "Super+Alt+H");
    EXPECT_EQ(settings.historyShortcut(), (Shortcut{4, 0x1800, "Super+Alt+H"}));
    EXPECT_EQ(events, (std::vector<std::string>{"shortcuts Super+Shift+V Super+Alt+V Super+Alt+Q recording",
                                                "shortcuts Super+Alt+H Super+Alt+V Super+Alt+Q recording", "shortcuts Super+Alt+H Super+Alt+V Super+Alt+Q"}));
}

TEST_F(SettingsWindowTest, EscASecondClickOrClosingTheWindowKeepTheOldShortcut)
{
    controller.show();
    recorder(2).click();
    press(Keys::escape, Flags::command);
    EXPECT_FALSE(recorder(2).isRecording());
    EXPECT_EQ(recorder(2).text(), "Super+Alt+Q");

    recorder(2).click();
    recorder(2).click();
    EXPECT_FALSE(settings.isRecordingShortcut());

    recorder(2).click();
    controller.window()->close();
    EXPECT_FALSE(recorder(2).isRecording());
    EXPECT_FALSE(settings.isRecordingShortcut());
    EXPECT_EQ(settings.queueShortcut(), Shortcut::queueDefault());
}

}  // namespace
