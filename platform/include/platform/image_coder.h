#pragma once

// Turning images into bytes and back, for code that must not depend on a toolkit: the
// program hands in the toolkit's codec at start (platform/qt/toolkit_image_coder.h).
// Damaged data or an image that cannot be encoded gives nothing.

#include <optional>
#include <utility>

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

    struct Transcoded {
        Image image;  // decoded
        Bytes png;    // what encodePNG gives for it
    };
    // An image that comes over in pieces, decoded and encoded as PNG. Nothing when the data is
    // not an image; a coder that can tell early stops the transfer then. This version gathers
    // the pieces and then decodes and encodes; a coder that can work on the pieces as they
    // come does better.
    virtual std::optional<Transcoded> transcodeToPNG(const PieceReader& pieces) const
    {
        Bytes gathered;
        const bool whole = pieces([&](std::span<const std::uint8_t> piece) {
            gathered.insert(gathered.end(), piece.begin(), piece.end());
            return true;
        });
        if (!whole)
            return std::nullopt;
        auto image = decode(gathered);
        gathered = {};
        if (!image)
            return std::nullopt;
        auto png = encodePNG(*image);
        if (!png)
            return std::nullopt;
        return Transcoded{std::move(*image), std::move(*png)};
    }
};

}  // namespace platform
