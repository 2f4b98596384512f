#pragma once

// An image clip's picture at a given side, for a menu entry (16 points) or a history panel row
// (40 points). The file is read on every call, with no cache, so a redrawn entry always shows
// what the file holds now.

#include <optional>

#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/image_coder.h"
#include "ravix/clip_item.h"
#include "ravix/history_store.h"

namespace nimbra {

struct Thumbnail {
    platform::Image image;  // the pixels as decoded from the file
    platform::Size size;    // the drawing size in points; the longer side is the one asked for
    friend bool operator==(const Thumbnail&, const Thumbnail&) = default;
};

// Nothing when the clip names no image file or the file is missing or cannot be decoded. Small
// images are enlarged as well; the divisor never falls below one point.
std::optional<Thumbnail> thumbnail(const ravix::HistoryStore& store, const platform::ImageCoder& coder,
                                   const ravix::ClipItem& clip, double maxSide);

// The drawing size of a picture of width × height points whose longer side becomes maxSide.
platform::Size thumbnailSize(platform::Size imageSize, double maxSide);

}  // namespace nimbra
