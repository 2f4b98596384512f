#include "logic/thumbnail.h"
#include "logic/thumbnail_cache.h"

#include <gtest/gtest.h>

#include "platform/qt/toolkit_image_coder.h"
#include "platform/sim/sim_scheduler.h"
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

// A menu-sized cache over a fresh history, counting its onReady calls.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    ThumbnailCacheTest() { cache.onReady = [this] { ++ready; }; }

    testsupport::TempFolder folder;
    ravix::HistoryStore store{folder.path()};
    const platform::ToolkitImageCoder coder;
    platform::sim::SimScheduler scheduler;
    ThumbnailCache cache{coder, scheduler, 16};
    int ready = 0;
};

TEST_F(ThumbnailCacheTest, DecodesEachPictureOnceAndSmallInTheBackgroundUnlessNeededNow)
{
    const platform::Image wide{400, 100, std::vector<std::uint8_t>(400 * 100 * 4, 200)};
    store.addImage(*coder.encodePNG(wide), 400, 100);
    const ravix::ClipItem photo = store.items()[0];
    EXPECT_EQ(cache.thumbnail(store, photo, ThumbnailCache::Decoding::inBackground), std::nullopt);
    EXPECT_EQ(cache.thumbnail(store, photo, ThumbnailCache::Decoding::inBackground), std::nullopt);
    scheduler.runPending();
    EXPECT_EQ(ready, 1);  // one decoding for the two asks
    const auto shown = cache.thumbnail(store, photo, ThumbnailCache::Decoding::inBackground);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size, (platform::Size{16, 4}));
    EXPECT_EQ(shown->image, (platform::Image{32, 8, std::vector<std::uint8_t>(32 * 8 * 4, 200)}));

    // A picture needed now is decoded now; a small one keeps its pixels.
    const platform::Image small{10, 5, std::vector<std::uint8_t>(10 * 5 * 4, 90)};
    store.addImage(*coder.encodePNG(small), 10, 5);
    const auto now = cache.thumbnail(store, store.items()[0], ThumbnailCache::Decoding::now);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->image, small);
    EXPECT_EQ(now->size, (platform::Size{16, 8}));

    // A file gone since gives no picture, even one decoded before.
    std::filesystem::remove(*store.imageURL(photo));
    EXPECT_EQ(cache.thumbnail(store, photo, ThumbnailCache::Decoding::now), std::nullopt);
    scheduler.runPending();
    EXPECT_EQ(ready, 1);
}

TEST_F(ThumbnailCacheTest, APictureKeptFromACopyAtHandIsShownWithoutDecodingTheFile)
{
    store.addImage(*coder.encodePNG(platform::Image{400, 100, std::vector<std::uint8_t>(400 * 100 * 4, 200)}), 400, 100);
    const ravix::ClipItem photo = store.items()[0];
    // A copy unlike the file's pixels shows which one the picture came from.
    cache.keep(*photo.imageHash, {400, 100}, platform::Image{128, 32, std::vector<std::uint8_t>(128 * 32 * 4, 70)});
    const auto shown = cache.thumbnail(store, photo, ThumbnailCache::Decoding::inBackground);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size, (platform::Size{16, 4}));
    EXPECT_EQ(shown->image, (platform::Image{32, 8, std::vector<std::uint8_t>(32 * 8 * 4, 70)}));
    scheduler.runPending();
    EXPECT_EQ(ready, 0) << "nothing decoded";

    std::filesystem::remove(*store.imageURL(photo));
    EXPECT_EQ(cache.thumbnail(store, photo, ThumbnailCache::Decoding::now), std::nullopt) << "a file gone since";
}

TEST_F(ThumbnailCacheTest, ShrinkingAveragesWhatEachPixelCoversByItsCover)
{
    // Left: two opaque reds. Right: a transparent pixel beside an opaque blue, whose average
    // is a half-covered blue, not a darker one.
    const platform::Image image{4, 1, {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255}};
    EXPECT_EQ(shrunk(image, 2), (platform::Image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}}));
    EXPECT_EQ(shrunk(image, 4), image);
    EXPECT_EQ(shrunk(image, 1), (platform::Image{1, 1, {170, 0, 85, 191}}));
}

}  // namespace
