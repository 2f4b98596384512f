#include "fast_png.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>

#include <png.h>
#include <zlib.h>

namespace platform::FastPng {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

bool isOpaque(const Image& image)
{
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        if (image.rgba[i] != 0xff)
            return false;
    }
    return true;
}

// Screenshots are mostly long runs of one colour, which the full matcher packs tightly and
// fast; photos hardly repeat, and there run-length matching alone is several times quicker
// for about the same size. A few sampled rows tell the two apart.
bool looksFlat(const Image& image)
{
    const auto rowBytes = static_cast<std::size_t>(image.width) * 4;
    const int step = std::max(1, image.height / 32);
    std::size_t repeats = 0;
    std::size_t pixels = 0;
    for (int y = 0; y < image.height; y += step) {
        const auto* row = image.rgba.data() + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t x = 4; x < rowBytes; x += 4, ++pixels) {
            if (row[x] == row[x - 4] && row[x + 1] == row[x - 3] && row[x + 2] == row[x - 2] && row[x + 3] == row[x - 1])
                ++repeats;
        }
    }
    return pixels > 0 && repeats * 2 >= pixels;
}

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteState() { png_destroy_write_struct(&png, &info); }
};

// libpng reports errors by longjmp; nothing with a destructor may live between the setjmp
// and the calls that can jump, so the rows are written here.
bool writeRows(WriteState& state, const Image& image, bool opaque, bool flat, Bytes& out)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_write_fn(state.png, &out, appendBytes, flushNothing);
    png_set_compression_level(state.png, Z_BEST_SPEED);
    png_set_compression_strategy(state.png, flat ? Z_DEFAULT_STRATEGY : Z_RLE);
    // One cheap filter for every row: trying all five per row costs more than it saves.
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(state.png, state.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(state.png, state.info);
    if (opaque)
        png_set_filler(state.png, 0, PNG_FILLER_AFTER);  // drops the alpha byte of each pixel
    const auto rowBytes = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        png_write_row(state.png, const_cast<png_bytep>(image.rgba.data() + static_cast<std::size_t>(y) * rowBytes));
    png_write_end(state.png, state.info);
    return true;
}

}  // namespace

std::optional<Bytes> encode(const Image& image)
{
    if (image.width <= 0 || image.height <= 0)
        return std::nullopt;
    const auto expected = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
    if (image.rgba.size() != expected)
        return std::nullopt;

    WriteState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!state.png)
        return std::nullopt;
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return std::nullopt;
    const bool opaque = isOpaque(image);
    const bool flat = looksFlat(image);
    Bytes out;
    out.reserve(expected / 4);
    if (!writeRows(state, image, opaque, flat, out))
        return std::nullopt;
    return out;
}

std::optional<Image> decode(const Bytes& data)
{
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        return std::nullopt;
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&header, data.data(), data.size()))
        return std::nullopt;
    header.format = PNG_FORMAT_RGBA;
    const auto size = static_cast<std::size_t>(PNG_IMAGE_SIZE(header));
    if (header.width == 0 || header.height == 0 || size > maxDecodedBytes
        || header.width > 0x7fffffffu || header.height > 0x7fffffffu) {
        png_image_free(&header);
        return std::nullopt;
    }
    Image image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.rgba.resize(size);
    if (!png_image_finish_read(&header, nullptr, image.rgba.data(), 0, nullptr)) {
        png_image_free(&header);
        return std::nullopt;
    }
    return image;
}

}  // namespace platform::FastPng
