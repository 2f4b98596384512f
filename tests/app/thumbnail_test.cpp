#include "logic/thumbnail.h"

#include <gtest/gtest.h>

#include "platform/qt/toolkit_image_coder.h"
#include "support/temp_folder.h"

using namespace nimbra;

namespace {

TEST(ThumbnailTest, LongerSideBecomesTheRequestedSide)
{
    struct Case {
        platform::Size image;
        platform::Size expected;
    };
    for (const Case& c : {Case{{400, 100}, {40, 10}}, Case{{10, 5}, {40, 20}}, Case{{0.5, 0.5}, {20, 20}},
                          Case{{100, 400}, {10, 40}}}) {
        EXPECT_EQ(thumbnailSize(c.image, 40), c.expected) << c.image.width << "×" << c.image.height;
    }
}

TEST(ThumbnailTest, ReadsTheClipsFileEachTimeAndAnswersNothingWithoutOne)
{
    testsupport::TempFolder folder;
    ravix::HistoryStore store(folder.path());
    const platform::ToolkitImageCoder coder;
    platform::Image image{4, 1, std::vector<std::uint8_t>(16, 200)};
    const auto png = coder.encodePNG(image);
    ASSERT_TRUE(png);
    store.addImage(*png, 4, 1);
    const ravix::ClipItem clip = store.items()[0];

    const auto shown = thumbnail(store, coder, clip, 16);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->image, image);
    EXPECT_EQ(shown->size, (platform::Size{16, 4}));

    std::filesystem::remove(*store.imageURL(clip));
    EXPECT_EQ(thumbnail(store, coder, clip, 16), std::nullopt);
    ravix::ClipItem text = clip;
    text.imageFile.reset();
    EXPECT_EQ(thumbnail(store, coder, text, 16), std::nullopt);
}

}  // namespace
