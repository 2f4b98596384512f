#include "logic/thumbnail_cache.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/files/private_files.h"

namespace nimbra {

struct ThumbnailCache::State {
    const platform::ImageCoder& coder;
    platform::Scheduler& scheduler;
    double side;
    std::map<std::string, Thumbnail> pictures;  // by image digest
    std::set<std::string> decoding;

    int pixelSide() const { return std::max(1, int(std::ceil(side * 2))); }

    void keep(const std::string& hash, Thumbnail picture)
    {
        // Room for a full history and the clips it just let go; then start over.
        if (pictures.size() >= 2 * ravix::HistoryStore::capacity)
            pictures.clear();
        pictures.insert_or_assign(hash, std::move(picture));
    }
};

ThumbnailCache::ThumbnailCache(const platform::ImageCoder& coder, platform::Scheduler& scheduler, double side)
    : state_(std::make_unique<State>(State{coder, scheduler, side, {}, {}}))
{
}

ThumbnailCache::~ThumbnailCache() = default;

std::optional<Thumbnail> ThumbnailCache::thumbnail(const ravix::HistoryStore& store, const ravix::ClipItem& clip,
                                                   Decoding decoding)
{
    State& state = *state_;
    const auto path = store.imageURL(clip);
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) {
        if (clip.imageHash)
            state.pictures.erase(*clip.imageHash);
        return std::nullopt;
    }
    if (!clip.imageHash) {
        auto picture = nimbra::thumbnail(store, state.coder, clip, state.side);
        if (picture)
            picture->image = shrunk(picture->image, state.pixelSide());
        return picture;
    }
    const std::string& hash = *clip.imageHash;
    if (const auto found = state.pictures.find(hash); found != state.pictures.end())
        return found->second;

    if (decoding == Decoding::now) {
        auto picture = nimbra::thumbnail(store, state.coder, clip, state.side);
        if (!picture)
            return std::nullopt;  // tried again next time: the file may be written whole by then
        picture->image = shrunk(picture->image, state.pixelSide());
        state.keep(hash, *picture);
        return picture;
    }
    if (!state.decoding.insert(hash).second)
        return std::nullopt;
    // The background sees the file's path and the codec, never the cache.
    auto result = std::make_shared<std::optional<Thumbnail>>();
    state.scheduler.runInBackground(
        [result, file = *path, coder = &state.coder, side = state.side, pixelSide = state.pixelSide()] {
            const auto data = platform::files::PrivateFiles::readBytes(file);
            auto image = data ? coder->decode(*data) : std::nullopt;
            if (!image)
                return;
            const platform::Size size = thumbnailSize({double(image->width), double(image->height)}, side);
            *result = Thumbnail{shrunk(*image, pixelSide), size};
        },
        [watch = guard_.watch(this), result, hash] {
            auto* cache = watch.lock();
            if (!cache)
                return;
            State& state = *cache->state_;
            state.decoding.erase(hash);
            if (!*result)
                return;
            state.keep(hash, std::move(**result));
            if (cache->onReady)
                cache->onReady();
        });
    return std::nullopt;
}

void ThumbnailCache::keep(const std::string& hash, platform::Size imageSize, const platform::Image& image)
{
    State& state = *state_;
    state.keep(hash, Thumbnail{shrunk(image, state.pixelSide()), thumbnailSize(imageSize, state.side)});
}

platform::Image shrunk(const platform::Image& image, int maxSide)
{
    const int longest = std::max(image.width, image.height);
    if (longest <= maxSide || image.width <= 0 || image.height <= 0)
        return image;
    const double scale = double(maxSide) / longest;
    platform::Image small;
    small.width = std::max(1, int(std::lround(image.width * scale)));
    small.height = std::max(1, int(std::lround(image.height * scale)));
    small.rgba.resize(std::size_t(small.width) * std::size_t(small.height) * 4);
    for (int y = 0; y < small.height; ++y) {
        const int top = int(std::int64_t(y) * image.height / small.height);
        const int bottom = std::max(top + 1, int(std::int64_t(y + 1) * image.height / small.height));
        for (int x = 0; x < small.width; ++x) {
            const int left = int(std::int64_t(x) * image.width / small.width);
            const int right = std::max(left + 1, int(std::int64_t(x + 1) * image.width / small.width));
            // Colours weighted by their cover, so see-through pixels lend no colour.
            std::uint64_t red = 0, green = 0, blue = 0, alpha = 0, count = 0;
            for (int sy = top; sy < bottom; ++sy) {
                const std::uint8_t* pixel = &image.rgba[(std::size_t(sy) * std::size_t(image.width) + std::size_t(left)) * 4];
                for (int sx = left; sx < right; ++sx, pixel += 4) {
                    red += std::uint64_t(pixel[0]) * pixel[3];
                    green += std::uint64_t(pixel[1]) * pixel[3];
                    blue += std::uint64_t(pixel[2]) * pixel[3];
                    alpha += pixel[3];
                    ++count;
                }
            }
            std::uint8_t* out = &small.rgba[(std::size_t(y) * std::size_t(small.width) + std::size_t(x)) * 4];
            if (alpha > 0) {
                out[0] = std::uint8_t((red + alpha / 2) / alpha);
                out[1] = std::uint8_t((green + alpha / 2) / alpha);
                out[2] = std::uint8_t((blue + alpha / 2) / alpha);
            }
            out[3] = std::uint8_t((alpha + count / 2) / count);
        }
    }
    return small;
}

}  // namespace nimbra
