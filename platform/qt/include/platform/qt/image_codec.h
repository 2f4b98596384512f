#pragma once

// Encoding and decoding images for the platform layer: PNG (built for speed) and TIFF out,
// any type the toolkit's image readers understand in (PNG, TIFF, JPEG, GIF, BMP, …). Damaged
// data, or an image too large to decode safely, gives nothing rather than a crash. Safe from
// any thread.

#include <optional>

#include "platform/bytes.h"
#include "platform/image.h"

namespace platform::ImageCodec {

std::optional<Image> decode(const Bytes& data);

// Nothing when the image is empty or its pixel buffer does not match its size.
std::optional<Bytes> encodePNG(const Image& image);
std::optional<Bytes> encodeTIFF(const Image& image);

}  // namespace platform::ImageCodec
