#include "platform/qt/image_codec.h"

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
                  0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0x3A, 0x5B, 0x8E, 0xC5};
    EXPECT_EQ(ImageCodec::decode(huge), std::nullopt);
}

}  // namespace
