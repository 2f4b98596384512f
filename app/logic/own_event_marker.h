#pragma once

// The four-character code that marks what the program itself sends into the keyboard: the
// user-data field of every synthetic key event (so the key interceptor lets its own
// keystrokes pass untouched) and the signature of the global shortcuts.

#include <cstdint>

namespace nimbra {

inline constexpr std::uint32_t ownEventMarker = 0x4E4D4252; // 'NMBR'

}  // namespace nimbra
