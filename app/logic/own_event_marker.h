#pragma once

#include <cstdint>

namespace nimbra {

inline constexpr std::uint32_t ownEventMarker = 0x4E4D4252; // 'NMBR'

}  // namespace nimbra
