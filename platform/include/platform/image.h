#pragma once

// A decoded image. Images cross the platform layer either as encoded bytes with their type
// name (PNG, TIFF, …) or decoded into this form; the codec that turns one into the other is
// platform::ImageCodec (platform/qt/image_codec.h).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The one size rule of every decoder, whatever the image's type: an image is decoded only when
// its pixels fit in maxDecodedBytes as RGBA, as a square one of 8192 × 8192 does exactly.
inline constexpr std::size_t maxDecodedBytes = std::size_t{256} << 20;

inline bool isDecodableSize(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX
        && std::uint64_t(width) * std::uint64_t(height) * 4 <= maxDecodedBytes;
}

struct Image {
    int width = 0;   // pixels
    int height = 0;  // pixels
    // Row-major, 4 bytes per pixel: red, green, blue, alpha, not premultiplied.
    std::vector<std::uint8_t> rgba;

    friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace platform
