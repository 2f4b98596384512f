#pragma once

// PNG encoding built for speed: the fastest deflate level, one row filter and, for images
// that hardly repeat, run-length matching only. Still a standard PNG (8 bits per channel,
// RGB when every pixel is opaque, RGBA otherwise) that every decoder reads. Safe from any
// thread.

#include <optional>

#include "platform/bytes.h"
#include "platform/image.h"

namespace platform::PngWriter {

// Nothing when the image is empty or its pixel buffer does not match its size.
std::optional<Bytes> encode(const Image& image);

}  // namespace platform::PngWriter
