#pragma once

// The image coder over the toolkit's image readers and writers (platform::ImageCodec).

#include "platform/image_coder.h"

namespace platform {

class ToolkitImageCoder final : public ImageCoder {
public:
    std::optional<Image> decode(const Bytes& data) const override;
    std::optional<Bytes> encodePNG(const Image& image) const override;
    std::optional<Bytes> encodeTIFF(const Image& image) const override;
    std::optional<Transcoded> transcodeToPNG(const PieceReader& pieces) const override;
};

}  // namespace platform
