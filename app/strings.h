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

}  // namespace nimbra::strings
