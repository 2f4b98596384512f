#include "ui/history_panel.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>

#include "platform/key_codes.h"
#include "platform/qt/toolkit_image_coder.h"
#include "platform/sim/sim_desktop.h"
#include "ravix/history_store.h"
#include "support/temp_folder.h"
#include "ui/window_placement.h"

namespace {

namespace Keys = platform::KeyCodes;
using nimbra::HistoryPanelController;
using platform::KeyCode;
using platform::KeyEvent;
using ravix::ClipItem;
using ravix::ClipKind;

struct Pick {
    std::string text;
    std::optional<std::string> app;
    bool panelWasVisible;
};

class HistoryPanelTest : public ::testing::Test {
protected:
    HistoryPanelTest()
    {
        editor = desktop.launch({.bundleIdentifier = "org.example.Editor", .name = "Editor"});
        desktop.activate(*editor);
    }

    // Adds texts so that the first one given ends up newest.
    void addTexts(std::vector<std::string> texts)
    {
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            store->add(*it);
    }
    void addNumbered(int count)
    {
        for (int n = count; n >= 1; --n)
            store->add("clip " + std::to_string(n));
    }
    void addImage(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGBA8888);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        store->addImage({reinterpret_cast<const std::uint8_t*>(png.constData()), std::size_t(png.size())}, width,
                        height, {"Paint", "org.example.Paint"});
    }

    // The user at the keyboard while the panel has the keyboard focus.
    void press(KeyCode key, std::uint64_t flags = 0)
    {
        desktop.setOwnWindowHasKeyFocus(controller.isVisible());
        desktop.pressKey(key, flags);
    }

    static KeyEvent key(KeyCode code, std::optional<std::string> characters = std::nullopt)
    {
        KeyEvent event;
        event.keyCode = code;
        event.charactersIgnoringModifiers = std::move(characters);
        return event;
    }

    platform::sim::SimDesktop desktop;
    std::optional<platform::sim::SimApp> editor;
    testsupport::TempFolder folder;
    std::shared_ptr<ravix::HistoryStore> store = std::make_shared<ravix::HistoryStore>(folder.path() / "Ravix");
    std::vector<Pick> picks;
    platform::ToolkitImageCoder coder;
    HistoryPanelController controller{
        store,
        {desktop.workspace(), desktop.screens(), desktop.localKeyMonitor(), desktop.scheduler(), coder},
        [this](const ClipItem& clip, const std::optional<platform::RunningApplication>& app) {
            picks.push_back({clip.text, app ? app->localizedName : std::nullopt, controller.isVisible()});
        }};
};

TEST_F(HistoryPanelTest, AnEmptyHistorySwallowsEveryKeyAndClosesOnEsc)
{
    controller.show(std::nullopt);
    const auto& view = controller.view();
    EXPECT_TRUE(view.emptyText()->isVisibleTo(&view));
    EXPECT_EQ(view.title()->text(), "クリップボード履歴");
    EXPECT_EQ(view.footer()->text(), "1–0 で貼り付け ・ ↑↓ ⏎ で選択 ・ esc で閉じる");

    for (const auto& event : {key(Keys::returnKey), key(Keys::keypadEnter), key(Keys::downArrow), key(Keys::upArrow),
                              key(Keys::digit1, "1"), key(Keys::digit0, "0"), key(Keys::digit9, "9")})
        EXPECT_TRUE(controller.handleKey(event)) << event.keyCode;
    EXPECT_TRUE(controller.isVisible());
    EXPECT_TRUE(picks.empty());

    press(Keys::escape);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(controller.hasKeyMonitorForTesting());
}

TEST_F(HistoryPanelTest, DigitsPickTheirRowIntoTheAppInFront)
{
    addTexts({"one", "two", "three"});
    controller.show(std::nullopt);
    EXPECT_FALSE(controller.view().emptyText()->isVisibleTo(&controller.view()));

    press(Keys::digit5);
    press(Keys::digit0);
    EXPECT_TRUE(controller.isVisible());
    EXPECT_TRUE(picks.empty());

    press(Keys::digit3);
    EXPECT_FALSE(controller.isVisible());
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].text, "three");
    EXPECT_EQ(picks[0].app, "Editor");
    EXPECT_FALSE(picks[0].panelWasVisible);  // the handler runs after the panel is gone
    // The key went to the panel, never to the application.
    EXPECT_TRUE(editor->receivedKeys().empty());
}

TEST_F(HistoryPanelTest, ZeroPicksTheTenthAndModifiersDoNotMatter)
{
    addNumbered(10);
    controller.show(std::nullopt);
    const auto rows = controller.view().rows();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0]->numberText(), "1");
    EXPECT_EQ(rows[9]->numberText(), "0");

    press(Keys::digit0);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].text, "clip 10");

    controller.show(std::nullopt);
    press(Keys::digit2, platform::EventFlags::command);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[1].text, "clip 2");
}

TEST_F(HistoryPanelTest, ArrowsWrapAroundAndReturnPicksTheHighlight)
{
    addTexts({"one", "two", "three"});
    controller.show(std::nullopt);
    press(Keys::upArrow);
    EXPECT_EQ(controller.model().selected, 2);
    EXPECT_TRUE(controller.view().rows()[2]->isSelected());
    press(Keys::downArrow);
    EXPECT_EQ(controller.model().selected, 0);
    press(Keys::downArrow);
    press(Keys::keypadEnter);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].text, "two");

    // The highlight starts on the first row at every opening; one clip stays highlighted.
    store->clear();
    addTexts({"only"});
    controller.show(std::nullopt);
    EXPECT_EQ(controller.model().selected, 0);
    press(Keys::downArrow);
    press(Keys::upArrow);
    EXPECT_EQ(controller.model().selected, 0);
}

TEST_F(HistoryPanelTest, AClickOnARowPicksIt)
{
    addTexts({"one", "two"});
    controller.show(std::nullopt);
    QWidget* row = controller.view().rows()[1];
    const QPointF inside(row->width() - 2, row->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, row->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, row->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    QApplication::sendEvent(row, &release);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].text, "two");
    EXPECT_FALSE(picks[0].panelWasVisible);
}

TEST_F(HistoryPanelTest, OtherKeysPassOnToThePanel)
{
    addTexts({"one"});
    controller.show(std::nullopt);
    for (const auto& event : {key(Keys::a, "a"), key(Keys::tab, "\t"), key(Keys::space, " "), key(Keys::leftArrow),
                              key(Keys::rightArrow), key(Keys::a, "１"), key(Keys::a, "12"), key(Keys::minus, "-")})
        EXPECT_FALSE(controller.handleKey(event)) << event.keyCode;
    EXPECT_TRUE(controller.isVisible());
}

TEST_F(HistoryPanelTest, TheRecommendedKindCarriesTheBadge)
{
    store->add("note");
    store->add("hanako@example.jp");
    store->add("taro@example.jp");
    ASSERT_EQ(store->items()[0].kind, ClipKind::email);

    controller.show(std::nullopt);
    for (const auto* row : controller.view().rows())
        EXPECT_FALSE(row->hasBadge());

    controller.hide();
    controller.show(ClipKind::email);
    const auto rows = controller.view().rows();
    EXPECT_TRUE(rows[0]->hasBadge());
    EXPECT_TRUE(rows[1]->hasBadge());
    EXPECT_FALSE(rows[2]->hasBadge());
}

TEST_F(HistoryPanelTest, AnImageRowShowsItsThumbnailOrThePhotoSymbol)
{
    addImage(64, 48);
    addImage(30, 10);
    controller.show(std::nullopt);
    EXPECT_TRUE(controller.view().rows()[0]->showsThumbnail());
    EXPECT_EQ(controller.view().rows()[0]->previewText(), "画像 30×10");

    std::filesystem::remove(*store->imageURL(store->items()[0]));
    controller.hide();
    controller.show(std::nullopt);
    const auto rows = controller.view().rows();
    EXPECT_FALSE(rows[0]->showsThumbnail());
    EXPECT_EQ(rows[0]->symbolName(), "photo");
    EXPECT_TRUE(rows[1]->showsThumbnail());
}

TEST_F(HistoryPanelTest, OpeningFromOwnWindowKeepsTheEarlierApp)
{
    addTexts({"one"});
    // The very first opening from the program's own window knows no application.
    desktop.activate(desktop.ownApp());
    controller.show(std::nullopt);
    EXPECT_FALSE(controller.previousApp());
    controller.hide();

    desktop.activate(*editor);
    controller.show(std::nullopt);
    controller.hide();
    desktop.activate(desktop.ownApp());
    controller.show(std::nullopt);
    press(Keys::digit1);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].app, "Editor");
}

TEST_F(HistoryPanelTest, OpensAtThePointerInsideTheScreen)
{
    addNumbered(3);
    desktop.moveMouse({300, 600});
    controller.show(std::nullopt);
    auto frame = nimbra::screenFrame(controller.panel(), desktop.screens());
    EXPECT_EQ(frame.minX(), 300);
    EXPECT_EQ(frame.maxY(), 600);
    EXPECT_EQ(frame.width(), 400);
    controller.hide();

    desktop.moveMouse({1430, 20});
    controller.show(std::nullopt);
    frame = nimbra::screenFrame(controller.panel(), desktop.screens());
    EXPECT_EQ(frame.maxX(), 1436);
    EXPECT_EQ(frame.minY(), 4);
}

TEST_F(HistoryPanelTest, TheListIsASnapshotTakenAtOpening)
{
    addTexts({"one"});
    controller.show(std::nullopt);
    store->add("two");
    EXPECT_EQ(controller.view().rows().size(), 1u);
    controller.hide();
    controller.show(std::nullopt);
    EXPECT_EQ(controller.view().rows().size(), 2u);
}

TEST_F(HistoryPanelTest, ClosesWhenItLosesTheKeyboard)
{
    addTexts({"one"});
    controller.show(std::nullopt);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &controller.panel());

    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QApplication::processEvents();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(controller.hasKeyMonitorForTesting());
    EXPECT_TRUE(picks.empty());
}

// An earlier version recorded whatever text came, so a history may hold a clip of one
// character made of a letter and twenty megabytes of combining marks: it loads, is listed, and
// its row shows and paints the start of it, no more than any other row.
TEST(HistoryPanelOverAnOldHistory, AClipOfOneHugeCharacterIsListedWithAShortPreview)
{
    std::string huge = "a";
    for (int i = 0; i < 10'000'000; ++i)
        huge += i % 2 ? "\u0301" : "\u0316";
    ClipItem old;
    old.id = ravix::Uuid::random();
    old.text = huge;
    old.date = 800'000'000;
    testsupport::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "Ravix");
    testsupport::writeFile(folder.path() / "Ravix" / "history.json", ravix::ClipJson::encodeList({old}));

    platform::sim::SimDesktop desktop;
    platform::ToolkitImageCoder coder;
    auto store = std::make_shared<ravix::HistoryStore>(folder.path() / "Ravix");
    ASSERT_EQ(store->items().size(), 1u);
    HistoryPanelController controller(
        store, {desktop.workspace(), desktop.screens(), desktop.localKeyMonitor(), desktop.scheduler(), coder},
        [](const ClipItem&, const std::optional<platform::RunningApplication>&) {});
    controller.show(std::nullopt);
    EXPECT_FALSE(controller.panel().grab().isNull());
    const auto rows = controller.view().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->previewText().toStdString(), huge.substr(0, 63) + "…");
}

}  // namespace
