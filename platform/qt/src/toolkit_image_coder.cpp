#include "platform/qt/toolkit_image_coder.h"

#include "platform/qt/image_codec.h"

namespace platform {

std::optional<Image> ToolkitImageCoder::decode(const Bytes& data) const
{
    return ImageCodec::decode(data);
}

std::optional<Bytes> ToolkitImageCoder::encodePNG(const Image& image) const
{
    return ImageCodec::encodePNG(image);
}

std::optional<Bytes> ToolkitImageCoder::encodeTIFF(const Image& image) const
{
    return ImageCodec::encodeTIFF(image);
}

std::optional<ImageCoder::Transcoded> ToolkitImageCoder::transcodeToPNG(const PieceReader& pieces) const
{
    return ImageCodec::transcodeToPNG(pieces);
}

}  // namespace platform
