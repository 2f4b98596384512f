#include "logic/thumbnail.h"

#include <algorithm>

namespace nimbra {

platform::Size thumbnailSize(platform::Size imageSize, double maxSide)
{
    const double scale = maxSide / std::max(1.0, std::max(imageSize.width, imageSize.height));
    return {imageSize.width * scale, imageSize.height * scale};
}

std::optional<Thumbnail> thumbnail(const ravix::HistoryStore& store, const platform::ImageCoder& coder,
                                   const ravix::ClipItem& clip, double maxSide)
{
    if (!clip.imageFile)
        return std::nullopt;
    const auto data = store.imageData(clip);
    if (!data)
        return std::nullopt;
    auto image = coder.decode(*data);
    if (!image)
        return std::nullopt;
    const platform::Size size = thumbnailSize({double(image->width), double(image->height)}, maxSide);
    return Thumbnail{std::move(*image), size};
}

}  // namespace nimbra
