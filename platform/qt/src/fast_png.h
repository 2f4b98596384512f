#pragma once

// PNG reading and writing built for speed. Writing: the fastest deflate level, one row filter and, for images
// that hardly repeat, run-length matching only. Still a standard PNG (8 bits per channel,
// RGB when every pixel is opaque, RGBA otherwise) that every decoder reads. Safe from any
// thread.

#include <cstddef>
#include <optional>

#include "platform/bytes.h"
#include "platform/image.h"

namespace platform::FastPng {

// Nothing when the image is empty or its pixel buffer does not match its size.
std::optional<Bytes> encode(const Image& image);

// Decodes PNG bytes straight into RGBA, without the toolkit's detour through its own pixel
// formats. Nothing when the data is not a PNG, is damaged, or would decode to more than
// maxDecodedBytes.
std::optional<Image> decode(const Bytes& data);

inline constexpr std::size_t maxDecodedBytes = 256u * 1024 * 1024;

}  // namespace platform::FastPng
