#pragma once

// The status menu's pictures of image clips, decoded once per image and kept at the size they
// are drawn. An image file is named after the digest of its bytes, so the picture decoded for
// a digest holds for every later rebuild while the file is there (a file gone since gives no
// picture, as before). Decoding a large image takes long enough to be felt, so a rebuild made
// because something changed starts the decoding in the background and goes on without the
// picture until `onReady` asks for another rebuild; a rebuild for a menu about to open decodes
// what is missing at once, so an opened menu always shows every picture. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "logic/thumbnail.h"
#include "platform/lifetime_guard.h"
#include "platform/scheduler.h"

namespace nimbra {

class ThumbnailCache final {
public:
    enum class Decoding { inBackground, now };

    ThumbnailCache(const platform::ImageCoder& coder, platform::Scheduler& scheduler, double side);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The clip's picture at the cache's side, as thumbnail() gives it but with its pixels no
    // larger than drawn on a dense screen (twice the side).
    std::optional<Thumbnail> thumbnail(const ravix::HistoryStore& store, const ravix::ClipItem& clip, Decoding decoding);

    // Keeps the picture of the image with this digest, made from a copy of it already at hand
    // (no smaller than drawn) instead of from its file. imageSize is the full image's.
    void keep(const std::string& hash, platform::Size imageSize, const platform::Image& image);

    // Called on the main thread when a picture decoded in the background is ready. Set by the
    // one owner, the application delegate.
    std::function<void()> onReady;

private:
    struct State;
    std::unique_ptr<State> state_;
    // Watched by the decodings under way, which may finish after the cache is gone.
    platform::LifetimeGuard guard_;
};

// The image scaled down so that its longer side is at most maxSide pixels, each pixel the
// average of the ones it covers; smaller images come back as they are.
platform::Image shrunk(const platform::Image& image, int maxSide);

}  // namespace nimbra
