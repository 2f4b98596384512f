#pragma once

// The program's reverse-DNS identifier, and the two identifiers built from it: the app
// group ("group." + it) and the cloud container ("iCloud." + it).

#include <string_view>

namespace ravix::Identifiers {

inline constexpr std::string_view reverseDNS = "app.nimbra.Nimbra";
inline constexpr std::string_view appGroup = "group.app.nimbra.Nimbra";
inline constexpr std::string_view cloudContainer = "iCloud.app.nimbra.Nimbra";

}  // namespace ravix::Identifiers
