#include "ui/suggestion_panel.h"

#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QToolButton>

#include "platform/sim/sim_desktop.h"
#include "ui/support/clips.h"
#include "ui/window_placement.h"

namespace {

using nimbra::SuggestionPanelController;
using platform::Rect;
using ravix::ClipItem;
using ravix::ClipKind;
using uitest::clip;

// The tool tip as the user reads it.
QString shownToolTip(const QWidget& widget)
{
    QTextDocument document;
    document.setHtml(widget.toolTip());
    return document.toPlainText();
}

class SuggestionPanelTest : public ::testing::Test {
protected:
    Rect frame() { return nimbra::screenFrame(controller.panel(), desktop.screens()); }

    platform::sim::SimDesktop desktop;
    std::vector<ClipItem> picked;
    int closed = 0;
    SuggestionPanelController controller{desktop.scheduler(), desktop.screens(),
                                         [this](const ClipItem& c) { picked.push_back(c); }, [this] { ++closed; }};
};

TEST_F(SuggestionPanelTest, OneClipHasTheKindSymbolTheBadgeAndTheCloseButton)
{
    controller.show({clip("taro@example.jp", ClipKind::email)}, ClipKind::email, Rect{{100, 200}, {200, 24}});

    const auto capsules = controller.view().capsules();
    ASSERT_EQ(capsules.size(), 1u);
    EXPECT_TRUE(capsules[0]->hasBadge());
    EXPECT_EQ(capsules[0]->text(), "taro@example.jp");
    EXPECT_FALSE(controller.view().kindSymbol()->pixmap().isNull());
    EXPECT_TRUE(controller.view().closeButton()->isVisible());
    EXPECT_EQ(controller.topVisibleSuggestion()->text, "taro@example.jp");
}

TEST_F(SuggestionPanelTest, ThreeClipsBadgeOnlyTheFirstAndCutPreviewsAt28)
{
    const std::string longText = "東京都千代田区千代田一丁目一番一号 皇居外苑管理事務所 気付";
    controller.show({clip("a@example.jp", ClipKind::email), clip(longText, ClipKind::email),
                     clip("c@example.jp", ClipKind::email)},
                    ClipKind::email, Rect{{100, 200}, {200, 24}});

    const auto capsules = controller.view().capsules();
    ASSERT_EQ(capsules.size(), 3u);
    EXPECT_TRUE(capsules[0]->hasBadge());
    EXPECT_FALSE(capsules[1]->hasBadge());
    EXPECT_FALSE(capsules[2]->hasBadge());
    EXPECT_EQ(capsules[1]->text(), QString::fromUtf8(longText).left(28) + "…");
    EXPECT_EQ(shownToolTip(*capsules[1]), QString::fromUtf8(longText));
    // A later show with fewer clips leaves no stale capsule behind.
    controller.show({clip("z@example.jp", ClipKind::email)}, ClipKind::email, Rect{{100, 200}, {200, 24}});
    EXPECT_EQ(controller.view().capsules().size(), 1u);
}

TEST_F(SuggestionPanelTest, TextThatLooksLikeMarkupIsShownAsItIs)
{
    controller.show({clip("<b>bold</b> & <img src=x>")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    const auto* capsule = controller.view().capsules()[0];
    EXPECT_EQ(capsule->text(), "<b>bold</b> & <img src=x>");
    EXPECT_EQ(shownToolTip(*capsule), "<b>bold</b> & <img src=x>");
}

TEST_F(SuggestionPanelTest, AClipOfOneHugeCharacterShowsItsStart)
{
    std::string huge = "a";
    for (int i = 0; i < 1'000'000; ++i)
        huge += "\u0301";
    controller.show({clip(huge)}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    const auto* capsule = controller.view().capsules()[0];
    EXPECT_EQ(capsule->text().toStdString(), huge.substr(0, 63) + "…");
    EXPECT_EQ(shownToolTip(*capsule).toStdString(), huge.substr(0, 63) + "…");
}

TEST_F(SuggestionPanelTest, ResizesToItsClipsWhileShown)
{
    controller.show({clip("one")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    const int narrow = controller.panel().width();
    controller.show({clip("one"), clip("two"), clip("three")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    for (const auto* capsule : controller.view().capsules())
        EXPECT_TRUE(capsule->isVisible());
    EXPECT_GT(controller.panel().width(), narrow + 2 * controller.view().capsules()[1]->width());
}

TEST_F(SuggestionPanelTest, ClickingACapsuleOrTheCloseButtonReports)
{
    controller.show({clip("first"), clip("second")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    controller.view().capsules()[1]->click();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].text, "second");
    controller.view().closeButton()->click();
    EXPECT_EQ(closed, 1);
}

TEST_F(SuggestionPanelTest, NeverTakesTheKeyboard)
{
    controller.show({clip("x")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    EXPECT_TRUE(controller.panel().isVisible());
    EXPECT_TRUE(controller.panel().windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(controller.panel().testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_NE(QApplication::activeWindow(), &controller.panel());
}

TEST_F(SuggestionPanelTest, SitsBelowTheFieldAlignedWithItsLeftEdge)
{
    // The field's top is 200 points below the top of a 900-point screen.
    controller.show({clip("x")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    EXPECT_EQ(frame().minX(), 100);
    EXPECT_EQ(frame().maxY(), 900 - 224 - 4);
}

TEST_F(SuggestionPanelTest, GoesAboveAFieldAtTheBottomOfTheScreen)
{
    controller.show({clip("x")}, ClipKind::text, Rect{{100, 860}, {200, 30}});
    EXPECT_EQ(frame().minY(), 900 - 860 + 4);
}

TEST_F(SuggestionPanelTest, StaysInsideTheLeftEdge)
{
    controller.show({clip("x")}, ClipKind::text, Rect{{-20, 200}, {200, 24}});
    EXPECT_EQ(frame().minX(), 4);
}

TEST_F(SuggestionPanelTest, WithoutAUsableFrameOpensBesideThePointer)
{
    desktop.moveMouse({500, 400});
    for (const std::optional<Rect>& field :
         {std::optional<Rect>{}, std::optional<Rect>{Rect{{100, 200}, {0, 24}}}, std::optional<Rect>{Rect{{100, 200}, {200, 0}}}}) {
        controller.show({clip("x")}, ClipKind::text, field);
        EXPECT_EQ(frame().minX(), 512);
        EXPECT_EQ(frame().maxY(), 388);
    }
}

TEST_F(SuggestionPanelTest, HidesTwelveSecondsAfterTheLastShow)
{
    controller.show({clip("x")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    desktop.advance(8);
    controller.show({clip("y")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    desktop.advance(11.9);
    EXPECT_TRUE(controller.panel().isVisible());
    desktop.advance(0.2);
    EXPECT_FALSE(controller.panel().isVisible());
    // The model keeps its clips, but nothing is offered any more.
    EXPECT_EQ(controller.model().items.size(), 1u);
    EXPECT_FALSE(controller.topVisibleSuggestion());
}

TEST_F(SuggestionPanelTest, HidingCancelsThePendingHide)
{
    controller.show({clip("x")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    controller.hide();
    controller.hide();  // harmless when hidden
    desktop.advance(6);
    controller.show({clip("y")}, ClipKind::text, Rect{{100, 200}, {200, 24}});
    desktop.advance(7);  // 13 s after the first show
    EXPECT_TRUE(controller.panel().isVisible());
    desktop.advance(5.1);
    EXPECT_FALSE(controller.panel().isVisible());
}

TEST_F(SuggestionPanelTest, AnEmptyListShowsTheStripWithoutASuggestion)
{
    controller.show({}, ClipKind::url, Rect{{100, 200}, {200, 24}});
    EXPECT_TRUE(controller.panel().isVisible());
    EXPECT_TRUE(controller.view().capsules().empty());
    EXPECT_FALSE(controller.topVisibleSuggestion());
}

}  // namespace

namespace {

// Where nothing shows through a window (no compositing manager), the rounded strip's corners
// would be black: the strip is then drawn square, every pixel opaque. The desktop is asked at
// each showing, as a compositing manager may come and go.
TEST_F(SuggestionPanelTest, WithoutACompositorTheStripIsSquareAndOpaque)
{
    const auto picture = [&] { return controller.panel().grab().toImage(); };
    const auto allOpaque = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() != 255)
                    return false;
        return true;
    };
    controller.show({clip("taro@example.jp", ClipKind::email)}, ClipKind::email, Rect{{100, 200}, {200, 24}});
    EXPECT_EQ(picture().pixelColor(0, 0).alpha(), 0) << "the corner is not rounded";

    desktop.screens().setShowsThroughWindows(false);
    controller.show({clip("taro@example.jp", ClipKind::email)}, ClipKind::email, Rect{{100, 200}, {200, 24}});
    const QImage square = picture();
    EXPECT_TRUE(allOpaque(square));
    EXPECT_EQ(square.pixelColor(square.width() / 2, square.height() - 1).rgb(),
              square.pixelColor(0, square.height() - 1).rgb())
        << "the corner differs from the edge beside it";
}

}  // namespace
