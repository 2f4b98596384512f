#include "logic/screen_geometry.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_screens.h"

namespace {

using nimbra::clampedOrigin;
using nimbra::cocoaRect;
using nimbra::screenContaining;
using platform::Point;
using platform::Rect;
using platform::Screen;
using platform::Size;

Screen screen(Rect frame, Rect visible) { return Screen{frame, visible}; }

// A 1440 × 900 primary screen with a 25-point menu bar, and a 1920 × 1080 screen above it.
class ScreenGeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screens.setScreens({
            screen({{0, 0}, {1440, 900}}, {{0, 0}, {1440, 875}}),
            screen({{-240, 900}, {1920, 1080}}, {{-240, 900}, {1920, 1080}}),
        });
    }
    platform::sim::SimScreens screens;
};

TEST_F(ScreenGeometryTest, ConvertsAgainstThePrimaryScreenOnly)
{
    EXPECT_EQ(cocoaRect(screens, {{0, 0}, {100, 20}}), (Rect{{0, 880}, {100, 20}}));
    // A field on the screen above has a negative accessibility y and lands above 900.
    EXPECT_EQ(cocoaRect(screens, {{10, -500}, {200, 30}}), (Rect{{10, 1370}, {200, 30}}));
    // A rectangle drawn the other way round is the same rectangle.
    EXPECT_EQ(cocoaRect(screens, {{100, 20}, {-100, -20}}), (Rect{{0, 880}, {100, 20}}));

    platform::sim::SimScreens none;
    none.setScreens({});
    EXPECT_EQ(cocoaRect(none, {{0, 0}, {100, 20}}), (Rect{{0, -20}, {100, 20}}));
}

TEST_F(ScreenGeometryTest, PicksTheScreenUnderThePointOrTheMainOne)
{
    EXPECT_EQ(screenContaining(screens, {100, 100})->frame.size.width, 1440);
    EXPECT_EQ(screenContaining(screens, {100, 1200})->frame.size.width, 1920);
    // The top edge belongs to the screen, the bottom edge to the one below.
    EXPECT_EQ(screenContaining(screens, {100, 900})->frame.size.width, 1440);
    EXPECT_EQ(screenContaining(screens, {100, 0})->frame.size.width, 1440);  // main screen
    // In the gap beside the primary screen, under the wide one: the main screen.
    screens.setMainScreen(1);
    EXPECT_EQ(screenContaining(screens, {1600, 450})->frame.size.width, 1920);

    platform::sim::SimScreens none;
    none.setScreens({});
    EXPECT_FALSE(screenContaining(none, {0, 0}));
}

TEST_F(ScreenGeometryTest, ClampsFourPointsInsideTheVisibleFrame)
{
    struct Case {
        const char* name;
        Point origin;
        Size size;
        Point expected;
    };
    const Case cases[] = {
        {"inside stays", {100, 100}, {300, 32}, {100, 100}},
        {"exactly at the margin stays", {4, 4}, {300, 32}, {4, 4}},
        {"left of the frame", {-50, 100}, {300, 32}, {4, 100}},
        {"past the right edge", {1300, 100}, {300, 32}, {1136, 100}},
        {"below the bottom", {100, -10}, {300, 32}, {100, 4}},
        {"above the menu bar", {100, 860}, {300, 32}, {100, 839}},
        {"wider than the frame", {0, 100}, {1500, 32}, {-64, 100}},
        {"taller than the frame", {100, 0}, {300, 900}, {100, -29}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampedOrigin(screens, c.origin, c.size, {720, 450}), c.expected) << c.name;
}

TEST_F(ScreenGeometryTest, TheAnchorChoosesTheScreen)
{
    // The wished origin lies on the screen above, but the anchor keeps the panel on the primary.
    EXPECT_EQ(clampedOrigin(screens, {100, 1000}, {300, 32}, {720, 450}), (Point{100, 839}));
    EXPECT_EQ(clampedOrigin(screens, {100, 1000}, {300, 32}, {100, 1200}), (Point{100, 1000}));

    platform::sim::SimScreens none;
    none.setScreens({});
    EXPECT_EQ(clampedOrigin(none, {-50, -50}, {300, 32}, {0, 0}), (Point{-50, -50}));
}

}  // namespace
