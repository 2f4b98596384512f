#pragma once

// Raw data crossing the platform layer: pasteboard contents, encoded images.

#include <cstdint>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

}  // namespace platform
