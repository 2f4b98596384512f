#pragma once

// Every text the user sees, in one place. The program speaks Japanese.

#include <string_view>

namespace nimbra::strings {

// The program's name, the title of its alerts and of windows without a title of their own.
inline constexpr std::string_view applicationName = "Nimbra";

// --- the status item and its menu ---
inline constexpr std::string_view statusIconDescription = "Nimbra";
inline constexpr std::string_view pasteQueueDescription = "ペーストキュー";
inline constexpr std::string_view menuHistoryHeaderStart = "履歴（";
inline constexpr std::string_view menuHistoryHeaderEnd = " でパネル表示）";
inline constexpr std::string_view menuNoHistory = "まだ履歴がありません";
inline constexpr std::string_view menuImageDescription = "画像";
inline constexpr std::string_view menuQueueHeaderStart = "ペーストキュー：残り ";
inline constexpr std::string_view menuQueueHeaderEnd = " 件（Ctrl+V で古い順に貼り付け）";
inline constexpr std::string_view menuQueueStop = "ペーストキューを終了（";
inline constexpr std::string_view menuQueueStart = "ペーストキューを開始（";
inline constexpr std::string_view menuQueueShortcutEnd = "）";
inline constexpr std::string_view menuSuggestions = "入力欄で自動提案する";
inline constexpr std::string_view menuAllowAccessibility = "\u26A0\uFE0E アクセシビリティを許可…";
inline constexpr std::string_view menuExcludeAppStart = "「";
inline constexpr std::string_view menuIncludeAppEnd = "」の除外を解除";
inline constexpr std::string_view menuExcludeAppEnd = "」を除外する";
inline constexpr std::string_view menuLaunchAtLogin = "ログイン時に起動";
inline constexpr std::string_view menuClearHistory = "履歴を消去";
inline constexpr std::string_view menuCheckForUpdates = "アップデートを確認…";
inline constexpr std::string_view menuSettings = "設定…";
inline constexpr std::string_view menuQuit = "Nimbra を終了";
inline constexpr std::string_view launchAtLoginAlertTitle = "ログイン時の起動";
// The first line of the menu while the sync server's database turns the sync away, and what
// its tool tip asks of the user.
inline constexpr std::string_view syncRefusedNotSetUp = "\u26A0\uFE0E 同期できません：サーバーのデータベースが設定されていません";
inline constexpr std::string_view syncRefusedPrivilegedRole =
    "\u26A0\uFE0E 同期を止めています：管理者権限のあるユーザーで接続しています";
inline constexpr std::string_view syncRefusedOwnsTables =
    "\u26A0\uFE0E 同期を止めています：このユーザーが同期データの表の所有者です";
inline constexpr std::string_view syncRefusedUnprotected =
    "\u26A0\uFE0E 同期を止めています：サーバー上のクリップがほかのユーザーから守られていません";
inline constexpr std::string_view syncRefusedAskAdministrator =
    "サーバーの管理者に、README の手順どおり server-setup.sql を実行してもらってください。";
inline constexpr std::string_view syncRefusedUseOwnRole =
    "cloud.json の接続には、管理者ではなくあなた専用のユーザーを指定してください。";

// --- start-up, on the command line ---
inline constexpr std::string_view alreadyRunning = "Nimbra はすでに起動しています。";
inline constexpr std::string_view noDataFolder = "Nimbra: データフォルダを決められません（$HOME も $XDG_DATA_HOME もありません）。";
inline constexpr std::string_view lockUnavailable = "Nimbra: 起動ロックファイルを作成できません: ";
// Followed by the system's detail.
inline constexpr std::string_view needsX11Session = "Nimbra: X11 のセッションでしか動作しません: ";

// Launch at login, which on Linux is an entry in the autostart folder. A change that did not
// go through reads: launchAtLoginFailed, what failed, the system's reason in brackets, then
// what to check.
inline constexpr std::string_view launchAtLoginFailed = "設定できませんでした：";
inline constexpr std::string_view launchAtLoginNoConfigurationFolder =
    "設定フォルダが決められません（$XDG_CONFIG_HOME も $HOME もありません）";
inline constexpr std::string_view launchAtLoginProgramNotNameable = "このプログラムの場所を自動起動の項目に書き込めません";
inline constexpr std::string_view launchAtLoginFolderNotMade = "自動起動フォルダを作成できません";
inline constexpr std::string_view launchAtLoginItemNotWritten = "自動起動の項目を書き込めません";
inline constexpr std::string_view launchAtLoginItemNotRemoved = "自動起動の項目を削除できません";
inline constexpr std::string_view launchAtLoginCheckFolderStart = "\n（自動起動フォルダ ";
inline constexpr std::string_view launchAtLoginCheckFolderEnd = " とそのアクセス権を確認してください）";
inline constexpr std::string_view launchAtLoginCheckEnvironment =
    "\n（ログインしたユーザーの環境に $HOME が設定されているか確認してください）";
// Registered, but held back by the desktop until the user allows it there.
inline constexpr std::string_view launchAtLoginNeedsApproval =
    "デスクトップの自動起動の設定で Nimbra を有効にしてください。";

// The system's reasons, as the launch-at-login message gives them in brackets.
inline constexpr std::string_view systemErrorNotADirectory = "途中にフォルダではないファイルがあります";
inline constexpr std::string_view systemErrorExists = "同じ名前のファイルがあります";
inline constexpr std::string_view systemErrorIsADirectory = "同じ名前のフォルダがあります";
inline constexpr std::string_view systemErrorAccessDenied = "アクセス権がありません";
inline constexpr std::string_view systemErrorReadOnly = "読み取り専用の場所です";
inline constexpr std::string_view systemErrorNoSpace = "ディスクの空きがありません";
inline constexpr std::string_view systemErrorNameTooLong = "名前が長すぎます";
inline constexpr std::string_view systemErrorInputOutput = "ディスクの読み書きに失敗しました";
inline constexpr std::string_view systemErrorOther = "システムのエラー ";  // followed by its number

// Software updates: the alerts of a check.
inline constexpr std::string_view updateTitle = "Nimbra";
inline constexpr std::string_view updateNewerVersion = "新しいバージョン %1 があります。\n%2";  // version, address
inline constexpr std::string_view updateUpToDate = "お使いのバージョンが最新です。";
inline constexpr std::string_view updateFailed = "アップデートの情報を確認できませんでした。";

// The accessibility prompt on Linux: the program has just turned the desktop's accessibility
// on, which applications only notice when they start.
inline constexpr std::string_view accessibilityPromptTitle = "アクセシビリティを有効にしました";
inline constexpr std::string_view accessibilityPromptMessage =
    "入力欄の候補を表示するため、デスクトップのアクセシビリティを有効にしました。\n\n"
    "GTK のアプリケーションと Firefox はそのまま使えます。\n"
    "すでに起動している Qt のアプリケーション（KDE のアプリなど）と Chromium は、いったん終了して"
    "起動し直してください。\n"
    "Chromium は --force-renderer-accessibility を付けて起動すると入力欄を読み取れます"
    "（/etc/chromium.d/ の設定ファイルに追加できます）。";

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
    "履歴パネルの初期設定は Super+Shift+V です。提案は Tab でも貼り付けられます。";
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
