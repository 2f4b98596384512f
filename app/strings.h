#pragma once

// Every text the user sees, in one place. The program speaks Japanese.

#include <string_view>

namespace nimbra::strings {

// Launch at login: a change that did not go through, followed by the service's own message
// and then the hint on where the program must be started from.
inline constexpr std::string_view launchAtLoginFailed = "設定できませんでした：";
inline constexpr std::string_view launchAtLoginBuildHint =
    "\n（build.sh で作った Nimbra.app から起動しているか確認してください）";
// Launch at login: registered, but waiting for the user's approval in the system settings.
inline constexpr std::string_view launchAtLoginNeedsApproval =
    "システム設定 → 一般 → ログイン項目 で Nimbra を許可してください。";

// The suggestion strip.
inline constexpr std::string_view suggestionTabBadge = "Tab";

// The history panel.
inline constexpr std::string_view historyTitle = "クリップボード履歴";
inline constexpr std::string_view historyEmpty = "まだ履歴がありません";
inline constexpr std::string_view historyFooter = "1–0 で貼り付け ・ ↑↓ ⏎ で選択 ・ esc で閉じる";
inline constexpr std::string_view historyRecommendedBadge = "おすすめ";

// The settings window.
inline constexpr std::string_view settingsWindowTitle = "Nimbra 設定";
inline constexpr std::string_view settingsGeneralTab = "一般";
inline constexpr std::string_view settingsExclusionsTab = "除外アプリ";

// The general tab.
inline constexpr std::string_view launchAtLoginSwitch = "ログイン時に Nimbra を起動";
inline constexpr std::string_view suggestionsSwitch = "入力欄で自動提案する";
inline constexpr std::string_view shortcutsHeader = "ショートカット";
inline constexpr std::string_view historyShortcutLabel = "履歴パネルを開く";
inline constexpr std::string_view acceptShortcutLabel = "提案を貼り付け";
inline constexpr std::string_view queueShortcutLabel = "ペーストキューの開始／終了";
inline constexpr std::string_view shortcutsHelp =
    "⇧⌘V は多くのアプリで「スタイルを合わせてペースト」に使われています。"
    "気になる場合は ⌃⌘V などに変更してください。提案は Tab でも貼り付けられます。";
inline constexpr std::string_view resetToDefaults = "初期設定に戻す";
// The shortcut recorder while it waits for a key.
inline constexpr std::string_view recorderPrompt = "キーを押してください…（esc で取消）";

// The exclusions tab.
inline constexpr std::string_view exclusionsCaption =
    "ここにあるアプリでコピーした内容は履歴に保存せず、入力欄での提案も出しません。";
inline constexpr std::string_view exclusionsAddToolTip = "起動中のアプリから追加 / アプリを選択";
inline constexpr std::string_view exclusionsChooseApplication = "アプリを選択…";
inline constexpr std::string_view exclusionsRemoveToolTip = "選択したアプリを除外リストから外す";
inline constexpr std::string_view exclusionsChooserPrompt = "除外に追加";
// Taken out of every application name shown in the list.
inline constexpr std::string_view applicationSuffix = ".app";

}  // namespace nimbra::strings
