#pragma once

// Every text the user sees, in one place. The program speaks Japanese.

namespace nimbra::strings {

// The suggestion strip.
inline constexpr const char* suggestionTabBadge = "Tab";

// The history panel.
inline constexpr const char* historyTitle = "クリップボード履歴";
inline constexpr const char* historyEmpty = "まだ履歴がありません";
inline constexpr const char* historyFooter = "1–0 で貼り付け ・ ↑↓ ⏎ で選択 ・ esc で閉じる";
inline constexpr const char* historyRecommendedBadge = "おすすめ";

}  // namespace nimbra::strings
