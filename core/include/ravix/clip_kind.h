#pragma once

// What a clip holds. The raw string is how a kind is stored and exchanged.

#include <array>
#include <optional>
#include <string_view>

namespace ravix {

enum class ClipKind { email, url, phone, postalCode, address, date, number, text, image };

namespace ClipKinds {

inline constexpr std::array<ClipKind, 9> all = {
    ClipKind::email, ClipKind::url,  ClipKind::phone,  ClipKind::postalCode, ClipKind::address,
    ClipKind::date,  ClipKind::number, ClipKind::text, ClipKind::image,
};

std::string_view rawValue(ClipKind kind);
// Exact, case-sensitive match of one of the nine raw strings.
std::optional<ClipKind> fromRawValue(std::string_view raw);
std::string_view displayName(ClipKind kind);
std::string_view symbolName(ClipKind kind);

}  // namespace ClipKinds

}  // namespace ravix
