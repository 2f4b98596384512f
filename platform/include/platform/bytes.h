#pragma once

// Raw data crossing the platform layer: pasteboard contents, encoded images.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// Takes the pieces of some data in order as they come over, each valid only during the call;
// answers false to stop the transfer.
using PieceSink = std::function<bool(std::span<const std::uint8_t>)>;
// Feeds the pieces of some data to a sink; true when the whole of it came over, false when it
// failed or the sink stopped it.
using PieceReader = std::function<bool(const PieceSink&)>;

}  // namespace platform
