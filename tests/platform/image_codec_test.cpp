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

}  // namespace
