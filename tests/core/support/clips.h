#pragma once

// Clips as the core's tests make them: fresh ids, given texts, kinds and dates, no source.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ravix/clip_item.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Bytes that begin like a PNG file, told apart by the tag.
Bytes png(std::string_view tag);

ravix::ClipItem textClip(std::string text, double date, ravix::ClipKind kind = ravix::ClipKind::text);

// An image clip of the bytes, its file named after their hash as the history names it.
ravix::ClipItem imageClip(const Bytes& bytes, double date);

// The clips' texts, in their order.
std::vector<std::string> texts(const std::vector<ravix::ClipItem>& clips);

}  // namespace testsupport
