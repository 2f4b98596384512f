#include "logic/status_menu.h"

#include <gtest/gtest.h>

using namespace nimbra;
using ravix::ClipItem;
using ravix::ClipKind;

namespace {

ClipItem clip(std::string text, ClipKind kind = ClipKind::text)
{
    ClipItem item;
    item.id = ravix::Uuid::random();
    item.text = std::move(text);
    item.kind = kind;
    return item;
}

StatusMenu::Contents contents()
{
    StatusMenu::Contents c;
    c.historyShortcutDisplay = "Ctrl+Shift+V";
    c.queueShortcutDisplay = "Super+Alt+Q";
    return c;
}

std::vector<std::string> titles(const std::vector<MenuEntry>& menu)
{
    std::vector<std::string> result;
    for (const MenuEntry& entry : menu)
        result.push_back(entry.isSeparator ? "---" : entry.title);
    return result;
}

TEST(StatusMenuTest, EmptyHistoryTrustedWithoutUpdatesOrFrontmostApp)
{
    const auto menu = StatusMenu::entries(contents());
    EXPECT_EQ(titles(menu), (std::vector<std::string>{
                                "履歴（Ctrl+Shift+V でパネル表示）", "まだ履歴がありません", "---",
                                "ペーストキューを開始（Super+Alt+Q）", "---",
                                "入力欄で自動提案する", "ログイン時に起動", "履歴を消去", "---",
                                "設定…", "Nimbra を終了"}));
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[0].action, MenuAction::none);
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_EQ(menu[3].image, MenuImage(MenuSymbol{"list.number", std::nullopt}));
    EXPECT_EQ(menu[5].state, MenuItemState::on);
    EXPECT_EQ(menu[6].state, MenuItemState::off);
    EXPECT_EQ(menu[9].keyEquivalent, ",");
    EXPECT_EQ(menu[9].keyModifiers, KeyModifiers::command);
    EXPECT_EQ(menu[10].action, MenuAction::terminate);
    EXPECT_EQ(menu[10].keyEquivalent, "q");
}

TEST(StatusMenuTest, HistoryRowsCarryDigitsIconsAndTheWholeTextAsToolTip)
{
    auto c = contents();
    const std::string longText = "first line\r\n\r\n  second line that goes on and on and on and on and on";
    c.items.push_back(clip(longText));
    c.items.push_back(clip("a@example.com", ClipKind::email));
    c.items.push_back(clip("画像 4×2", ClipKind::image));  // no thumbnail: the photo symbol
    for (int i = 3; i < 10; ++i)
        c.items.push_back(clip("t" + std::to_string(i)));
    c.thumbnails.resize(c.items.size());

    const auto menu = StatusMenu::entries(c);
    std::vector<std::string> keys;
    for (std::size_t i = 1; i <= 10; ++i) {
        EXPECT_EQ(menu[i].action, MenuAction::pasteFromMenu);
        EXPECT_EQ(menu[i].keyModifiers, KeyModifiers::bare);
        EXPECT_EQ(menu[i].representedObject, (std::variant<std::monostate, ravix::Uuid, std::string>(c.items[i - 1].id)));
        keys.push_back(menu[i].keyEquivalent.value_or(""));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
    EXPECT_EQ(menu[1].title, "first line ⏎ second line that goes on and on and…");
    EXPECT_EQ(menu[1].toolTip, longText);
    EXPECT_EQ(menu[2].image, MenuImage(MenuSymbol{"envelope", "メール"}));
    EXPECT_EQ(menu[3].image, MenuImage(MenuSymbol{"photo", "画像"}));
    EXPECT_TRUE(menu[11].isSeparator);

    c.thumbnails[2] = Thumbnail{platform::Image{4, 2, std::vector<std::uint8_t>(32, 0)}, {16, 8}};
    EXPECT_EQ(StatusMenu::entries(c)[3].image,
              MenuImage(MenuPicture{c.thumbnails[2]->image, {16, 8}}));
}

// A clip that is one character of a letter and megabytes of marks: its entry carries the
// start of it, as title and as tool tip, so the menu draws it as fast as any other.
TEST(StatusMenuTest, AClipOfOneHugeCharacterGetsAShortTitleAndToolTip)
{
    std::string huge = "a";
    for (int i = 0; i < 1'000'000; ++i)
        huge += "\u0301";
    auto c = contents();
    c.items.push_back(clip(huge));
    c.thumbnails.resize(1);
    const auto menu = StatusMenu::entries(c);
    EXPECT_EQ(menu[1].title, huge.substr(0, 63) + "…");
    EXPECT_EQ(menu[1].toolTip, huge.substr(0, 63) + "…");
}

TEST(StatusMenuTest, QueueOnListsTenOfTwelveAndTheButtonShowsTheCount)
{
    auto c = contents();
    c.queueActive = true;
    for (int i = 1; i <= 12; ++i)
        c.queuedTexts.push_back("queued\n" + std::to_string(i));

    const auto menu = StatusMenu::entries(c);
    const auto all = titles(menu);
    EXPECT_EQ(all[3], "ペーストキュー：残り 12 件（Ctrl+V で古い順に貼り付け）");
    EXPECT_EQ(all[4], "  1. queued ⏎ 1");
    EXPECT_EQ(all[13], "  10. queued ⏎ 10");
    EXPECT_EQ(all[14], "ペーストキューを終了（Super+Alt+Q）");
    for (int i = 3; i <= 13; ++i)
        EXPECT_FALSE(menu[i].enabled) << i;

    EXPECT_EQ(StatusMenu::button(true, 12),
              (StatusButton{MenuSymbol{"list.number", "ペーストキュー"}, " 12", 12}));
    EXPECT_EQ(StatusMenu::button(false, 0),
              (StatusButton{MenuSymbol{"nimbra-status", "Nimbra"}, ""}));
}

TEST(StatusMenuTest, AccessibilityAndExclusionEntriesSitBetweenSuggestionsAndLaunchAtLogin)
{
    auto c = contents();
    c.isTrusted = false;
    c.suggestionsEnabled = false;
    c.launchAtLogin = true;
    c.updatesConfigured = true;
    const platform::Image icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 7)};
    c.frontmostApp = StatusMenu::FrontmostApp{"org.example.Editor", "Editor", icon, false};

    auto menu = StatusMenu::entries(c);
    auto all = titles(menu);
    const auto at = std::find(all.begin(), all.end(), "入力欄で自動提案する") - all.begin();
    EXPECT_EQ(menu[at].state, MenuItemState::off);
    EXPECT_EQ(all[at + 1], "⚠︎ アクセシビリティを許可…");
    EXPECT_EQ(menu[at + 1].action, MenuAction::openAccessibility);
    EXPECT_EQ(all[at + 2], "「Editor」を除外する");
    EXPECT_EQ(menu[at + 2].representedObject, (std::variant<std::monostate, ravix::Uuid, std::string>("org.example.Editor")));
    EXPECT_EQ(menu[at + 2].image, MenuImage(MenuPicture{icon, {16, 16}}));
    EXPECT_EQ(menu[at + 3].state, MenuItemState::on);
    EXPECT_EQ(all[all.size() - 3], "アップデートを確認…");

    // Already excluded, and without a name: the bundle identifier stands in.
    c.frontmostApp = StatusMenu::FrontmostApp{"org.example.Editor", std::nullopt, std::nullopt, true};
    menu = StatusMenu::entries(c);
    EXPECT_EQ(menu[at + 2].title, "「org.example.Editor」の除外を解除");
    EXPECT_EQ(menu[at + 2].image, MenuImage());
}

}  // namespace
