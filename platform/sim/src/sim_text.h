#pragma once

// The little text handling the simulated applications need beyond platform/base/utf8.h:
// removing the last user-perceived character, as a text field's Delete does.

#include <string>
#include <string_view>

namespace platform::sim::SimText {

std::string droppingLastCharacter(std::string_view text);

}  // namespace platform::sim::SimText
