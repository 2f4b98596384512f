#pragma once

// Turning images into bytes and back, for code that must not depend on a toolkit: the
// program hands in the toolkit's codec at start (platform/qt/toolkit_image_coder.h).
// Damaged data or an image that cannot be encoded gives nothing.

#include <optional>

#include "platform/bytes.h"
#include "platform/image.h"

namespace platform {

class ImageCoder {
public:
    virtual ~ImageCoder() = default;

    // Any image type the platform understands (PNG, TIFF, JPEG, GIF, BMP, …).
    virtual std::optional<Image> decode(const Bytes& data) const = 0;
    virtual std::optional<Bytes> encodePNG(const Image& image) const = 0;
    virtual std::optional<Bytes> encodeTIFF(const Image& image) const = 0;
};

}  // namespace platform
