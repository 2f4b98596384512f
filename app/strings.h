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

}  // namespace nimbra::strings
