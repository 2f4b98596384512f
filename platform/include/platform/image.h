#pragma once

// A decoded image. Images cross the platform layer either as encoded bytes with their type
// name (PNG, TIFF, …) or decoded into this form; the codec that turns one into the other is
// platform::ImageCodec (platform/qt/image_codec.h).

#include <cstdint>
#include <vector>

namespace platform {

struct Image {
    int width = 0;   // pixels
    int height = 0;  // pixels
    // Row-major, 4 bytes per pixel: red, green, blue, alpha, not premultiplied.
    std::vector<std::uint8_t> rgba;

    friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace platform
