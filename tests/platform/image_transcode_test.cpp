// Images that come over in pieces: decoded as they come, encoded again on several threads.
// Whatever the piece sizes and the thread count, the pixels are the source's (as the toolkit
// reads it) and the PNG is byte for byte what encodePNG gives for them: stored images are
// told apart by the digest of these bytes.

#include "platform/qt/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>
#include <png.h>

using namespace platform;

namespace {

enum class Alpha { none, opaque, translucentLastRow, varied };

struct Source {
    const char* name;
    int width;
    int height;
    int colourType;  // PNG_COLOR_TYPE_…
    int depth;
    Alpha alpha = Alpha::none;
    bool interlaced = false;
    bool transparentEntries = false;  // a tRNS chunk for the palette
};

// The PNG of a source: smooth gradients with a little noise, so that the files stay small
// while no two neighbouring rows are the same.
Bytes writePng(const Source& source)
{
    const int samples = (source.colourType & PNG_COLOR_MASK_PALETTE) ? 1
                        : ((source.colourType & PNG_COLOR_MASK_COLOR) ? 3 : 1) + ((source.colourType & PNG_COLOR_MASK_ALPHA) ? 1 : 0);
    const bool hasAlpha = (source.colourType & PNG_COLOR_MASK_ALPHA) != 0;
    const std::size_t rowBytes = (std::size_t(source.width) * samples * source.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(std::size_t(source.height), std::vector<png_byte>(rowBytes));
    std::uint32_t seed = 12345;
    for (int y = 0; y < source.height; ++y) {
        auto& row = rows[std::size_t(y)];
        for (std::size_t i = 0; i < rowBytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = png_byte(i * 3 + std::size_t(y) * 5 + (seed >> 29));
        }
        if (!hasAlpha)
            continue;
        const int sampleBytes = source.depth / 8;
        for (int x = 0; x < source.width; ++x) {
            png_byte* alpha = row.data() + (std::size_t(x) * samples + samples - 1) * sampleBytes;
            const bool translucent = source.alpha == Alpha::varied
                                     || (source.alpha == Alpha::translucentLastRow && y == source.height - 1 && x == source.width / 2);
            if (!translucent)
                std::memset(alpha, 0xff, std::size_t(sampleBytes));
        }
    }

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    std::vector<png_color> palette;
    for (int i = 0; i < (1 << source.depth) && i < 256; ++i)
        palette.push_back({png_byte(i * 7), png_byte(255 - i), png_byte(i * 13)});
    const std::vector<png_byte> transparency{0, 64, 128, 200};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(source.width), png_uint_32(source.height), source.depth, source.colourType,
                 source.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (source.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (source.transparentEntries)
        png_set_tRNS(png, info, transparency.data(), int(transparency.size()), nullptr);
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// How the toolkit reads the same bytes: the pixels the capture must come to.
Image toolkitPixels(const Bytes& data)
{
    const QImage read = QImage::fromData(data.data(), int(data.size()), "PNG").convertToFormat(QImage::Format_RGBA8888);
    Image image{read.width(), read.height(), {}};
    for (int y = 0; y < read.height(); ++y)
        image.rgba.insert(image.rgba.end(), read.constScanLine(y), read.constScanLine(y) + std::size_t(read.width()) * 4);
    return image;
}

// Hands the data over in pieces of the given size (0: whole) and counts what the sink took.
struct Pieces {
    const Bytes& data;
    std::size_t size = 0;
    std::size_t delivered = 0;
    bool stopped = false;

    PieceReader reader()
    {
        return [this](const PieceSink& sink) {
            const std::size_t step = size ? size : std::max<std::size_t>(data.size(), 1);
            for (std::size_t at = 0; at < data.size(); at += step) {
                const auto piece = std::span(data).subspan(at, std::min(step, data.size() - at));
                delivered += piece.size();
                if (!sink(piece)) {
                    stopped = true;
                    return false;
                }
            }
            return true;
        };
    }
};

constexpr std::size_t mebibyte = 1024 * 1024;

// 1000 pixels wide, the encoder deflates 132 rows at a time.
const std::vector<Source> sources{
    {"rgb", 37, 29, PNG_COLOR_TYPE_RGB, 8},
    {"rgba all opaque", 64, 40, PNG_COLOR_TYPE_RGBA, 8, Alpha::opaque},
    {"rgba translucent in the last strip", 1000, 265, PNG_COLOR_TYPE_RGBA, 8, Alpha::translucentLastRow},
    {"rgba varied", 21, 9, PNG_COLOR_TYPE_RGBA, 8, Alpha::varied},
    {"gray", 33, 17, PNG_COLOR_TYPE_GRAY, 8},
    {"gray 2-bit", 13, 5, PNG_COLOR_TYPE_GRAY, 2},
    {"gray and alpha", 16, 16, PNG_COLOR_TYPE_GRAY_ALPHA, 8, Alpha::varied},
    {"palette with transparent entries", 21, 13, PNG_COLOR_TYPE_PALETTE, 8, Alpha::none, false, true},
    {"palette 4-bit", 15, 6, PNG_COLOR_TYPE_PALETTE, 4},
    {"rgb 16-bit", 19, 11, PNG_COLOR_TYPE_RGB, 16},
    {"rgba 16-bit", 7, 5, PNG_COLOR_TYPE_RGBA, 16, Alpha::varied},
    {"1 × 1", 1, 1, PNG_COLOR_TYPE_RGB, 8},
    {"one row short of a strip", 1000, 131, PNG_COLOR_TYPE_RGB, 8},
    {"one strip", 1000, 132, PNG_COLOR_TYPE_RGB, 8},
    {"one row into the second strip", 1000, 133, PNG_COLOR_TYPE_RGB, 8},
    {"interlaced", 45, 31, PNG_COLOR_TYPE_RGB, 8, Alpha::none, true},
    {"interlaced translucent", 1000, 140, PNG_COLOR_TYPE_RGBA, 8, Alpha::translucentLastRow, true},
};

TEST(ImageTranscode, AnyPiecesAndThreadsGiveTheSourcePixelsAndTheEncodedBytes)
{
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const Bytes data = writePng(source);
        ASSERT_FALSE(data.empty());
        const Image expected = toolkitPixels(data);
        ASSERT_EQ(expected.width, source.width);
        EXPECT_EQ(ImageCodec::decode(data), expected);
        const auto encoded = ImageCodec::encodePNGOnThreads(expected, 1);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(ImageCodec::encodePNGOnThreads(expected, 5), encoded);
        EXPECT_EQ(toolkitPixels(*encoded), expected) << "the toolkit reads what was written";
        const bool opaque = source.alpha == Alpha::none ? !source.transparentEntries : source.alpha == Alpha::opaque;
        EXPECT_EQ((*encoded)[25], opaque ? 2 : 6) << "RGB exactly when every pixel is opaque";

        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, mebibyte}) {
            for (const int threads : {1, 4}) {
                SCOPED_TRACE(testing::Message() << size << "-byte pieces, " << threads << " threads");
                Pieces pieces{data, size};
                const auto transcoded = ImageCodec::transcodeToPNGOnThreads(pieces.reader(), threads);
                ASSERT_TRUE(transcoded);
                EXPECT_EQ(transcoded->image, expected);
                EXPECT_TRUE(transcoded->png == *encoded);
                EXPECT_EQ(pieces.delivered, data.size());
            }
        }
    }
}

// Other image types are gathered and decoded whole, to the same result.
TEST(ImageTranscode, OtherTypesAreGatheredWhole)
{
    Image image{5, 3, {}};
    for (int i = 0; i < 15; ++i)
        image.rgba.insert(image.rgba.end(), {std::uint8_t(i * 16), 40, std::uint8_t(255 - i), 255});
    const auto tiff = ImageCodec::encodeTIFF(image);
    ASSERT_TRUE(tiff);
    Pieces pieces{*tiff, 7};
    const auto transcoded = ImageCodec::transcodeToPNG(pieces.reader());
    ASSERT_TRUE(transcoded);
    EXPECT_EQ(transcoded->image, image);
    EXPECT_EQ(transcoded->png, ImageCodec::encodePNG(image));
}

// Data that cannot become an image gives nothing; once a PNG is known to be damaged or too
// large, the rest of it is not waited for (beyond what is read ahead, none here).
TEST(ImageTranscode, BadDataGivesNothingAndStopsTheTransfer)
{
    const Bytes good = writePng({"rgb", 1000, 300, PNG_COLOR_TYPE_RGB, 8});
    Bytes damaged = good;
    damaged[good.size() / 3] ^= 0x5a;  // inside the image data: its chunk's CRC no longer holds
    const Bytes truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    // A header that claims 100000 × 100000 pixels: refused before anything is allocated.
    Bytes huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                  0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0xA8, 0x52, 0x0B, 0xC8,
                  0, 0, 0x20, 0, 'I', 'D', 'A', 'T'};
    huge.resize(huge.size() + 0x2000 + 4);
    const Bytes notAnImage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    struct Case {
        const char* name;
        const Bytes& data;
        bool stops;
    };
    for (const auto& c : {Case{"damaged", damaged, true}, Case{"too large", huge, true},
                          Case{"truncated", truncated, false}, Case{"not an image", notAnImage, false}}) {
        for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << size << "-byte pieces");
            Pieces pieces{c.data, size};
            EXPECT_FALSE(ImageCodec::transcodeToPNGOnThreads(pieces.reader(), 2, 0));
            EXPECT_EQ(pieces.stopped, c.stops);
            if (c.stops) {
                EXPECT_LT(pieces.delivered, c.data.size());
            }
        }
    }

    // A transfer that fails half-way gives nothing either.
    const PieceReader broken = [&](const PieceSink& sink) {
        sink(std::span(good).first(good.size() / 2));
        return false;
    };
    EXPECT_FALSE(ImageCodec::transcodeToPNG(broken));
}

}  // namespace
