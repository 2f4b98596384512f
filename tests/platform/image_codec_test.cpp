#include "platform/qt/image_codec.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A 3 × 2 image with distinct pixels, the last one fully transparent (black, as TIFF keeps
// no colour under zero alpha).
Image sample()
{
    Image image{3, 2, {}};
    for (int i = 0; i < 5; ++i) {
        const auto v = static_cast<std::uint8_t>(40 * i);
        image.rgba.insert(image.rgba.end(), {v, static_cast<std::uint8_t>(255 - v), 7, 255});
    }
    image.rgba.insert(image.rgba.end(), {0, 0, 0, 0});
    return image;
}

TEST(ImageCodec, PngAndTiffRoundTripExactly)
{
    const Image image = sample();
    for (auto encode : {&ImageCodec::encodePNG, &ImageCodec::encodeTIFF}) {
        auto encoded = encode(image);
        ASSERT_TRUE(encoded.has_value());
        auto decoded = ImageCodec::decode(*encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, image);
    }
    auto png = ImageCodec::encodePNG(image);
    EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->begin() + 4), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
}

// Photos and flat screenshots are packed differently, opaque images without alpha; each
// form is a PNG that the toolkit's own reader takes and that decodes to the same pixels.
TEST(ImageCodec, FastPngFormsAreStandardPngs)
{
    const auto make = [](bool noisy, std::uint8_t alpha) {
        Image image{64, 48, {}};
        std::uint32_t seed = 1;
        for (int i = 0; i < 64 * 48; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const auto v = static_cast<std::uint8_t>(noisy ? seed >> 24 : (i % 64 < 32 ? 30 : 220));
            image.rgba.insert(image.rgba.end(), {v, static_cast<std::uint8_t>(v / 2), 99, alpha});
        }
        return image;
    };
    struct Case {
        bool noisy;
        std::uint8_t alpha;
        std::uint8_t colourType;  // 2: RGB, 6: RGBA
    };
    for (const auto c : {Case{true, 255, 2}, Case{false, 255, 2}, Case{false, 128, 6}, Case{true, 0, 6}}) {
        const Image image = make(c.noisy, c.alpha);
        const auto png = ImageCodec::encodePNG(image);
        ASSERT_TRUE(png);
        EXPECT_EQ((*png)[25], c.colourType);
        const QImage read = QImage::fromData(png->data(), static_cast<int>(png->size()), "PNG");
        EXPECT_EQ(read.size(), QSize(64, 48));
        if (c.alpha != 0) {  // fully transparent pixels keep no colour once premultiplied
            EXPECT_EQ(read.pixel(5, 7), QImage(image.rgba.data(), 64, 48, QImage::Format_RGBA8888).pixel(5, 7));
        }
        EXPECT_EQ(ImageCodec::decode(*png), image);
    }
}

TEST(ImageCodec, BadInputGivesNothing)
{
    EXPECT_EQ(ImageCodec::decode({}), std::nullopt);
    EXPECT_EQ(ImageCodec::decode({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}), std::nullopt);
    auto png = *ImageCodec::encodePNG(sample());
    png.resize(png.size() / 2);  // cut off mid-stream
    EXPECT_EQ(ImageCodec::decode(png), std::nullopt);

    EXPECT_EQ(ImageCodec::encodePNG(Image{}), std::nullopt);
    EXPECT_EQ(ImageCodec::encodeTIFF(Image{2, 2, {1, 2, 3}}), std::nullopt);

    // A header that claims 100000 × 100000 pixels is refused, not allocated.
    Bytes huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                  0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0xA8, 0x52, 0x0B, 0xC8};
    EXPECT_EQ(ImageCodec::decode(huge), std::nullopt);
}

// A black RGB TIFF of the given size, each row packed into runs, so a large one is small.
Bytes blackTiff(std::uint32_t width, std::uint32_t height)
{
    Bytes row;
    for (std::uint32_t left = width * 3; left > 0;) {
        const std::uint32_t run = std::min<std::uint32_t>(left, 128);
        row.push_back(std::uint8_t(1 - int(run)));  // a run of `run` copies of the next byte
        row.push_back(0);
        left -= run;
    }
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::uint32_t v) { tiff.insert(tiff.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xffff); put16(v >> 16); };
    const std::uint32_t entries = 9;
    const std::uint32_t bitsAt = 8 + 2 + entries * 12 + 4;
    const std::uint32_t dataAt = bitsAt + 6;
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        if (type == 3 && count == 1) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    };
    put16(entries);
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 32773);  // runs of bytes
    entry(262, 3, 1, 2);      // RGB
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, height);
    entry(279, 4, 1, std::uint32_t(row.size()) * height);
    put32(0);
    put16(8);
    put16(8);
    put16(8);
    for (std::uint32_t y = 0; y < height; ++y)
        tiff.insert(tiff.end(), row.begin(), row.end());
    return tiff;
}

// One rule for every type: at most 256 MiB of pixels. A TIFF of 8000 × 8000 was refused by
// the toolkit's own lower limit while a PNG of 8192 × 8192 was read.
TEST(ImageCodec, EveryTypeFollowsOneSizeRule)
{
    Image black{3, 2, {}};
    for (int i = 0; i < 6; ++i)
        black.rgba.insert(black.rgba.end(), {0, 0, 0, 255});
    EXPECT_EQ(ImageCodec::decode(blackTiff(3, 2)), black);

    const auto large = ImageCodec::decode(blackTiff(8000, 8000));
    ASSERT_TRUE(large) << "within the rule";
    EXPECT_EQ(large->width, 8000);
    EXPECT_EQ(large->height, 8000);
    EXPECT_EQ(ImageCodec::decode(blackTiff(8193, 8192)), std::nullopt);
    EXPECT_TRUE(isDecodableSize(8192, 8192));
    EXPECT_FALSE(isDecodableSize(8193, 8192));
    EXPECT_FALSE(isDecodableSize(0, 1));
}

}  // namespace
