// The whole program over the simulated desktop, as a user meets it: the tray menu, the
// history panel, the suggestion strip, the paste queue and a second device.

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/key_codes.h"
#include "support/program.h"
#include "support/temp_folder.h"

namespace nimbra::e2e {
namespace {

namespace Key = platform::KeyCodes;
namespace Flag = platform::EventFlags;
using platform::sim::SimDesktop;

bool contains(const std::vector<std::string>& titles, std::string_view title)
{
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

class ProgramTest : public ::testing::Test {
protected:
    Program& start(bool trusted = true)
    {
        program = std::make_unique<Program>(
            desktop, Program::Options{folder.path() / "data", folder.path() / "cloud", trusted, folder.path() / "settings.plist"});
        program->launch();
        return *program;
    }

    // An application in front with an empty field that has the keyboard focus.
    Editor openEditor(std::string bundleID = "org.example.Editor", std::string name = "Editor")
    {
        auto app = desktop.launch({.bundleIdentifier = std::move(bundleID), .name = std::move(name)});
        auto field = app.addElement({.title = "Notes", .value = std::string(),
                                     .frame = platform::Rect{{200, 200}, {300, 24}}});
        desktop.click(field);
        return {app, field};
    }

    // A form with an empty e-mail field (focused) and a name field.
    struct Form {
        platform::sim::SimApp app;
        platform::sim::SimElement email;
        platform::sim::SimElement name;
    };
    Form openForm(std::string bundleID = "org.example.Mail")
    {
        auto app = desktop.launch({.bundleIdentifier = std::move(bundleID), .name = "Mail"});
        auto email = app.addElement({.placeholder = "メールアドレス", .value = std::string(),
                                     .frame = platform::Rect{{100, 100}, {320, 24}}});
        auto name = app.addElement({.placeholder = "Last name", .value = std::string(),
                                    .frame = platform::Rect{{100, 140}, {320, 24}}});
        desktop.click(email);
        return {app, email, name};
    }

    void copy(Editor editor, std::string_view text)
    {
        copyText(desktop, editor, text);
        desktop.advance(0.5);
        editor.field.setValue("");
    }

    // Lets the focus watcher's poll and the paste's delays run.
    void settle() { desktop.advance(0.5); }

    SimDesktop desktop;
    testsupport::TempFolder folder;
    std::unique_ptr<Program> program;
};

TEST_F(ProgramTest, TrustedLaunchRecordsOnlyWhatIsCopiedAfterIt)
{
    desktop.pasteboard().clearContents();
    desktop.pasteboard().setString("there before launch");
    Program& nimbra = start();
    EXPECT_EQ(desktop.trustPromptCount(), 0);
    EXPECT_FALSE(nimbra.delegate().hasPermissionTimer());

    const Editor editor = openEditor();
    copy(editor, "hello@example.com");
    copy(editor, "second");

    EXPECT_EQ(nimbra.historyTexts(), (std::vector<std::string>{"second", "hello@example.com"}));
    const auto titles = nimbra.menuTitles();
    EXPECT_EQ(titles[0], "履歴（Super+Shift+V でパネル表示）");
    EXPECT_EQ(titles[1], "second");
    EXPECT_EQ(titles[2], "hello@example.com");
    EXPECT_FALSE(contains(titles, "⚠︎ アクセシビリティを許可…"));
    EXPECT_TRUE(contains(titles, "「Editor」を除外する"));
    EXPECT_FALSE(contains(titles, "アップデートを確認…"));
}

TEST_F(ProgramTest, UntrustedLaunchPromptsOnceAndStartsTheWatchersWithinTwoSecondsOfTheGrant)
{
    Program& nimbra = start(false);
    EXPECT_EQ(desktop.trustPromptCount(), 1);
    EXPECT_TRUE(contains(nimbra.menuTitles(), "⚠︎ アクセシビリティを許可…"));
    nimbra.choose("⚠︎ アクセシビリティを許可…");
    EXPECT_EQ(desktop.openedURLs().size(), 1u);

    // The history works without trust; suggestions do not.
    const Editor editor = openEditor();
    copy(editor, "a@example.com");
    Form form = openForm();
    settle();
    EXPECT_TRUE(shownSuggestions().empty());

    desktop.advance(4);
    EXPECT_EQ(desktop.trustPromptCount(), 1);
    desktop.setTrusted(true);
    desktop.advance(2);
    EXPECT_FALSE(contains(nimbra.menuTitles(), "⚠︎ アクセシビリティを許可…"));
    EXPECT_FALSE(nimbra.delegate().isWaitingForTrust());

    desktop.click(form.name);
    desktop.click(form.email);
    settle();
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"a@example.com"});
    desktop.pressKey(Key::tab);
    settle();
    EXPECT_EQ(form.email.value(), "a@example.com");
}

// A desktop that announces the grant: nothing looks for it in the meantime, and the watchers
// start the moment it comes.
TEST_F(ProgramTest, UntrustedLaunchWhereTheGrantIsAnnouncedWaitsForItWithoutATimer)
{
    desktop.setAnnouncesTrustChanges(true);
    Program& nimbra = start(false);
    EXPECT_EQ(desktop.trustPromptCount(), 1);
    EXPECT_TRUE(nimbra.delegate().isWaitingForTrust());
    EXPECT_FALSE(nimbra.delegate().hasPermissionTimer());

    const Editor editor = openEditor();
    copy(editor, "a@example.com");
    Form form = openForm();
    desktop.setTrusted(false);  // announced, but still no trust
    EXPECT_TRUE(nimbra.delegate().isWaitingForTrust());
    desktop.setTrusted(true);
    EXPECT_FALSE(nimbra.delegate().isWaitingForTrust());
    EXPECT_FALSE(contains(nimbra.menuTitles(), "⚠︎ アクセシビリティを許可…"));

    desktop.click(form.name);
    desktop.click(form.email);
    settle();
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"a@example.com"});
}

TEST_F(ProgramTest, MenuRowPastesIntoTheStillFrontmostApplication)
{
    Program& nimbra = start();
    const Editor source = openEditor();
    copy(source, "first");
    copy(source, "second");

    const Editor target = openEditor("org.example.Writer", "Writer");
    nimbra.choose("first");
    settle();
    EXPECT_EQ(target.field.value(), "first");
    // The pasted clip moves to the top.
    EXPECT_EQ(nimbra.historyTexts(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ProgramTest, HistoryShortcutOpensThePanelAndADigitPastesIntoTheApplicationInFront)
{
    start();
    const Editor source = openEditor();
    for (const char* text : {"one", "two", "three", "four"})
        copy(source, text);
    const Editor target = openEditor("org.example.Writer", "Writer");

    desktop.pressKey(Key::v, Flag::control | Flag::shift);
    EXPECT_TRUE(historyPanelIsShown());
    desktop.pressKey(Key::v, Flag::control | Flag::shift);
    EXPECT_FALSE(historyPanelIsShown());

    desktop.pressKey(Key::v, Flag::control | Flag::shift);
    desktop.setOwnWindowHasKeyFocus(true);
    desktop.pressKey(Key::digit3);
    desktop.setOwnWindowHasKeyFocus(false);
    EXPECT_FALSE(historyPanelIsShown());
    settle();
    EXPECT_EQ(target.field.value(), "two");
}

TEST_F(ProgramTest, StripUnderAnEmptyMailFieldTakesTabAndFollowsTyping)
{
    start();
    const Editor source = openEditor();
    copy(source, "older@example.com");
    copy(source, "newer@example.com");
    copy(source, "not a mail address");

    Form form = openForm();
    settle();
    EXPECT_EQ(shownSuggestions(), (std::vector<std::string>{"newer@example.com", "older@example.com"}));

    desktop.typeText("x");
    settle();
    EXPECT_TRUE(shownSuggestions().empty());
    desktop.pressKey(Key::deleteKey);
    settle();
    EXPECT_EQ(shownSuggestions().size(), 2u);

    desktop.pressKey(Key::tab);
    EXPECT_TRUE(shownSuggestions().empty());
    settle();
    EXPECT_EQ(form.email.value(), "newer@example.com");
    EXPECT_TRUE(form.email.isFocused());  // no Tab reached the form
}

TEST_F(ProgramTest, ClosedStripReturnsAfterTheFocusLeavesTheFieldAndComesBack)
{
    start();
    const Editor source = openEditor();
    copy(source, "a@example.com");
    Form form = openForm();
    settle();
    ASSERT_FALSE(shownSuggestions().empty());

    closeStrip();
    EXPECT_TRUE(shownSuggestions().empty());
    // Away to an application whose focus is no text field and back: the field stays closed.
    auto viewer = desktop.launch({.bundleIdentifier = "org.example.Viewer", .name = "Viewer"});
    desktop.click(viewer.addElement({.role = std::string(platform::AX::buttonRole), .title = "OK"}));
    settle();
    desktop.activate(form.app);
    settle();
    EXPECT_TRUE(shownSuggestions().empty());

    desktop.click(form.name);
    desktop.click(form.email);
    settle();
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"a@example.com"});
}

TEST_F(ProgramTest, ExcludingTheFrontmostApplicationFromTheMenuHidesItsStripAtOnce)
{
    Program& nimbra = start();
    const Editor source = openEditor();
    copy(source, "a@example.com");
    openForm("org.example.Mail");
    settle();
    ASSERT_FALSE(shownSuggestions().empty());

    nimbra.choose("「Mail」を除外する");
    EXPECT_TRUE(shownSuggestions().empty());
    EXPECT_TRUE(contains(nimbra.menuTitles(), "「Mail」の除外を解除"));

    nimbra.choose("「Mail」の除外を解除");
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"a@example.com"});
}

TEST_F(ProgramTest, SuggestionsOffHideTheStripAndLetTabPass)
{
    Program& nimbra = start();
    const Editor source = openEditor();
    copy(source, "a@example.com");
    Form form = openForm();
    settle();
    ASSERT_FALSE(shownSuggestions().empty());

    nimbra.choose("入力欄で自動提案する");
    EXPECT_TRUE(shownSuggestions().empty());
    EXPECT_EQ(nimbra.openMenu()[0].title, "履歴（Super+Shift+V でパネル表示）");

    desktop.pressKey(Key::v, Flag::control | Flag::option);  // the accept shortcut
    desktop.pressKey(Key::tab);
    settle();
    EXPECT_EQ(form.email.value(), "");
    EXPECT_TRUE(form.name.isFocused());
}

TEST_F(ProgramTest, QueueShortcutQueuesTwelveTextsAndTheMenuListsTen)
{
    Program& nimbra = start();
    desktop.pressKey(Key::q, Flag::control | Flag::option);
    const Editor source = openEditor();
    for (int i = 1; i <= 12; ++i)
        copy(source, "text " + std::to_string(i));

    EXPECT_EQ(nimbra.statusButton().title, " 12");
    EXPECT_EQ(nimbra.statusButton().queueCount, 12u);
    const auto titles = nimbra.menuTitles();
    const auto header = std::find(titles.begin(), titles.end(), "ペーストキュー：残り 12 件（Ctrl+V で古い順に貼り付け）");
    ASSERT_NE(header, titles.end());
    EXPECT_EQ(*(header + 1), "  1. text 1");
    EXPECT_EQ(*(header + 10), "  10. text 10");
    EXPECT_EQ(*(header + 11), "ペーストキューを終了（Super+Alt+Q）");

    // Command-V pastes the oldest queued text.
    const Editor target = openEditor("org.example.Writer", "Writer");
    desktop.pressKey(Key::v, Flag::command);
    EXPECT_EQ(target.field.value(), "text 1");
    EXPECT_EQ(nimbra.statusButton().title, " 11");
    EXPECT_EQ(nimbra.statusButton().queueCount, 11u);

    desktop.pressKey(Key::q, Flag::control | Flag::option);
    EXPECT_EQ(nimbra.statusButton().title, "");
    EXPECT_EQ(nimbra.statusButton().queueCount, std::nullopt);
}

TEST_F(ProgramTest, ClearingTheHistoryHidesTheStrip)
{
    Program& nimbra = start();
    const Editor source = openEditor();
    copy(source, "a@example.com");
    openForm();
    settle();
    ASSERT_FALSE(shownSuggestions().empty());

    nimbra.choose("履歴を消去");
    EXPECT_TRUE(shownSuggestions().empty());
    EXPECT_TRUE(nimbra.historyTexts().empty());
    EXPECT_EQ(nimbra.menuTitles()[1], "まだ履歴がありません");
}

TEST_F(ProgramTest, ConfiguredUpdatesStartTheUpdaterAndOfferTheCheck)
{
    desktop.bundleInfo().set(std::string(platform::Updater::feedURLKey), "https://updates.example.com/feed.xml");
    desktop.bundleInfo().set(std::string(platform::Updater::publicKeyKey), "MCowBQYDK2VwAyEA");
    Program& nimbra = start();
    EXPECT_EQ(desktop.updater()->startCount(), 1);
    nimbra.choose("アップデートを確認…");
    EXPECT_EQ(desktop.updater()->checkCount(), 1);
}

TEST_F(ProgramTest, SettingsEntryOpensTheSettingsWindow)
{
    Program& nimbra = start();
    EXPECT_EQ(settingsWindowsShown(), 0);
    nimbra.choose("設定…");
    EXPECT_EQ(settingsWindowsShown(), 1);
    nimbra.choose("設定…");
    EXPECT_EQ(settingsWindowsShown(), 1);
}

TEST_F(ProgramTest, TextCopiedOnASecondDeviceAppearsAfterASyncCycle)
{
    Program& nimbra = start();

    SimDesktop otherDesktop;
    {
        Program other(otherDesktop, {folder.path() / "other-data", folder.path() / "cloud", true});
        other.launch();
        otherDesktop.advance(1);
        auto app = otherDesktop.launch({.bundleIdentifier = "org.example.Notes", .name = "Notes"});
        auto field = app.addElement({.value = std::string()});
        otherDesktop.click(field);
        copyText(otherDesktop, {app, field}, "from the other device");
        otherDesktop.advance(0.5);
        otherDesktop.advance(AppDelegate::syncInterval);
    }

    desktop.advance(AppDelegate::syncInterval);
    EXPECT_EQ(nimbra.historyTexts(), std::vector<std::string>{"from the other device"});
    EXPECT_EQ(nimbra.menuTitles()[1], "from the other device");
}

}  // namespace
}  // namespace nimbra::e2e
