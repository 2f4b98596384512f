#pragma once

// The little text handling the simulated applications need: repairing bytes into valid
// UTF-8, removing the last user-perceived character (as a text field's Delete does), and
// walking text by code point.

#include <string>
#include <string_view>

namespace platform::sim::SimText {

std::string repairUtf8(std::string_view bytes);
std::string droppingLastCharacter(std::string_view text);
std::u32string codePoints(std::string_view text);
std::string fromCodePoint(char32_t codePoint);

}  // namespace platform::sim::SimText
