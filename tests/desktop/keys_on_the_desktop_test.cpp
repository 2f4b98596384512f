// The keys of a PC keyboard and of a Japanese one, pressed as a person presses them on a real
// desktop with the whole program running: the keypad picks rows of the history panel with
// Num Lock on and off, the shortcut recorder takes Ctrl+Home and Ctrl+Page Down instead of the
// settings window, and the Japanese keyboard's own keys are recorded under their names.

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "desktop/support/held_keys.h"
#include "desktop/support/program_on_the_desktop.h"
#include "platform/contract/linux_backend.h"
#include "support/temp_folder.h"
#include "ui/history_panel.h"
#include "ui/settings_window.h"
#include "ui/shortcut_recorder_view.h"

using namespace platform;

namespace {

// X key symbols of the keys the tests press.
namespace Keysym {
constexpr std::uint32_t controlL = 0xffe3;
constexpr std::uint32_t superL = 0xffeb;
constexpr std::uint32_t shiftL = 0xffe1;
constexpr std::uint32_t v = 'v';
constexpr std::uint32_t home = 0xff50;
constexpr std::uint32_t pageDown = 0xff56;
constexpr std::uint32_t keypad1 = 0xffb1;
constexpr std::uint32_t keypad7 = 0xffb7;
constexpr std::uint32_t henkan = 0xff23;
constexpr std::uint32_t muhenkan = 0xff22;
constexpr std::uint32_t hiraganaKatakana = 0xff27;
}  // namespace Keysym

nimbra::KeyablePanel* shownPanel()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<nimbra::KeyablePanel*>(window); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

nimbra::SettingsView* shownSettings()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* view = window->findChild<nimbra::SettingsView*>(); view && window->isVisible())
            return view;
    }
    return nullptr;
}

// Runs the given program and waits for it to finish.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class KeysOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop for the tests: " << testsupport::XSession::shared().reason();
        backend = std::make_unique<contract::LinuxBackend>();
        program = std::make_unique<testsupport::ProgramOnTheDesktop>(backend->desktop(), folder.path());
        keys = std::make_unique<testsupport::HeldKeys>();
    }

    void TearDown() override
    {
        if (keys)
            keys->setNumLock(false);
    }

    xcb_keycode_t key(std::uint32_t keysym)
    {
        const auto found = keys->keyFor(keysym);
        EXPECT_TRUE(found.has_value()) << "no key for 0x" << std::hex << keysym;
        return found.value_or(0);
    }

    // A person's click on the middle of a widget.
    void click(QWidget& widget)
    {
        const QPoint at = widget.mapToGlobal(widget.rect().center());
        keys->click(at.x(), at.y());
    }

    nimbra::SettingsView& openSettings()
    {
        nimbra::MenuEntry entry;
        entry.action = nimbra::MenuAction::openSettings;
        program->delegate().perform(entry);
        EXPECT_TRUE(backend->waitUntil([] { return shownSettings() && shownSettings()->window()->isActiveWindow(); }))
            << "the settings window did not come up";
        backend->settle();
        return *shownSettings();
    }

    // Clicks the history shortcut's recorder, presses the keys and answers what it shows.
    std::string record(nimbra::SettingsView& settings, std::initializer_list<xcb_keycode_t> pressed)
    {
        auto* recorder = settings.general()->recorders().front();
        click(*recorder);
        EXPECT_TRUE(backend->waitUntil([&] { return recorder->isRecording(); })) << "the click did not start a recording";
        keys->press(pressed);
        EXPECT_TRUE(backend->waitUntil([&] { return !recorder->isRecording(); })) << "the keys did not end the recording";
        return recorder->text().toStdString();
    }

    testsupport::TempFolder folder;
    std::unique_ptr<contract::LinuxBackend> backend;
    std::unique_ptr<testsupport::ProgramOnTheDesktop> program;
    std::unique_ptr<testsupport::HeldKeys> keys;
};

TEST_F(KeysOnTheDesktop, TheKeypadPicksRowsOneAndSevenWithNumLockOffAndOn)
{
    auto& store = program->delegate().store();
    for (int n = 10; n >= 1; --n)
        store.add("メモ " + std::to_string(n));

    const struct {
        bool numLock;
        std::uint32_t keypadKey;
        std::size_t row;
    } cases[] = {
        {false, Keysym::keypad1, 0},
        {false, Keysym::keypad7, 6},
        {true, Keysym::keypad1, 0},
        {true, Keysym::keypad7, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Num Lock ") + (c.numLock ? "on" : "off") + ", row " + std::to_string(c.row + 1));
        keys->setNumLock(c.numLock);
        ASSERT_EQ(keys->numLock(), c.numLock);
        const std::string expected = store.items()[c.row].text;

        keys->pressSymbols({Keysym::superL, Keysym::shiftL, Keysym::v});  // the default history shortcut
        ASSERT_TRUE(backend->waitUntil([] { return shownPanel() && shownPanel()->isActiveWindow(); }))
            << "no history panel with the keyboard after the shortcut";
        keys->press({key(c.keypadKey)});
        EXPECT_TRUE(backend->waitUntil([&] { return shownPanel() == nullptr; })) << "the key picked nothing";
        EXPECT_TRUE(backend->waitUntil([&] { return backend->pasteboard().string() == expected; }))
            << "picked \"" << backend->pasteboard().string().value_or("") << "\", not \"" << expected << "\"";
        // The picked clip is recorded again at the top before the next round reads the rows.
        EXPECT_TRUE(backend->waitUntil([&] { return store.items().front().text == expected; }));
    }
}

TEST_F(KeysOnTheDesktop, TheRecorderTakesCtrlHomeAndCtrlPageDownInsteadOfTheSettingsWindow)
{
    auto& settings = openSettings();
    ASSERT_EQ(settings.tabs()->currentIndex(), 0);

    EXPECT_EQ(record(settings, {key(Keysym::controlL), key(Keysym::home)}), "Ctrl+Home");
    EXPECT_EQ(program->delegate().settings().historyShortcut().display, "Ctrl+Home");
    EXPECT_EQ(record(settings, {key(Keysym::controlL), key(Keysym::pageDown)}), "Ctrl+PageDown");
    EXPECT_EQ(program->delegate().settings().historyShortcut().display, "Ctrl+PageDown");
    EXPECT_EQ(settings.tabs()->currentIndex(), 0) << "Ctrl+Page Down went on to the tabs";

    // The recorded shortcut is grabbed for the keys it names: it opens the history panel.
    keys->press({key(Keysym::controlL), key(Keysym::pageDown)});
    EXPECT_TRUE(backend->waitUntil([] { return shownPanel() != nullptr; })) << "Ctrl+Page Down opened no panel";
}

TEST_F(KeysOnTheDesktop, AJapaneseKeyboardsKeysAreRecordedUnderTheirNames)
{
    if (!run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("jp")}))
        GTEST_SKIP() << "the Japanese keyboard layout cannot be set here";
    struct UsLayoutAfterwards {
        ~UsLayoutAfterwards() { run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}); }
    } restore;
    backend->settle();  // the program takes in the new keyboard map

    auto& settings = openSettings();
    // The ¥ and ろ keys both type a backslash in this layout; they are told apart by place.
    constexpr xcb_keycode_t yenKey = 132;
    constexpr xcb_keycode_t roKey = 97;
    const struct {
        xcb_keycode_t key;
        std::string shown;
    } cases[] = {
        {key(Keysym::henkan), "Ctrl+変換"},
        {key(Keysym::muhenkan), "Ctrl+無変換"},
        {key(Keysym::hiraganaKatakana), "Ctrl+ひらがな"},
        {yenKey, "Ctrl+¥"},
        {roKey, "Ctrl+ろ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record(settings, {key(Keysym::controlL), c.key}), c.shown);
        EXPECT_EQ(program->delegate().settings().historyShortcut().display, c.shown);
    }
}

}  // namespace
