#include "logic/focus_watcher.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

using namespace platform;
using namespace platform::sim;
using nimbra::FieldContext;
using nimbra::FocusWatcher;

namespace {

// --- FieldContext ------------------------------------------------------------------------

class FieldContextTest : public ::testing::Test {
protected:
    std::optional<FieldContext> make(const SimElement& element)
    {
        return FieldContext::make(desktop.accessibility(), element.axElement(), editor.runningApplication());
    }

    SimDesktop desktop;
    SimApp editor = desktop.launch({.bundleIdentifier = "com.example.Editor"});
};

TEST_F(FieldContextTest, PasswordFieldsAndOtherRolesGiveNone)
{
    const SimElementSpec specs[] = {
        {.role = std::string(AX::secureTextFieldRole), .placeholder = "Password"},
        {.role = std::string(AX::textFieldRole), .subrole = std::string(AX::secureTextFieldRole), .placeholder = "PIN"},
        {.role = std::string(AX::buttonRole), .title = "OK"},
        {.role = std::string(AX::staticTextRole), .value = "label"},
    };
    for (const auto& spec : specs) {
        SCOPED_TRACE(spec.role + " " + spec.subrole.value_or(""));
        EXPECT_EQ(make(editor.addElement(spec)), std::nullopt);
    }
    // An element whose role cannot be read at all.
    auto field = editor.addElement({});
    field.removeAttribute(AX::role);
    EXPECT_EQ(make(field), std::nullopt);
}

TEST_F(FieldContextTest, TheHintJoinsThePartsInOrderLowerCasedAndUntrimmed)
{
    struct Case {
        SimElementSpec spec;
        std::optional<SimElementSpec> label;
        std::string hint;
    };
    const Case cases[] = {
        {{.placeholder = "E-Mail Address"}, std::nullopt, "e-mail address"},
        {{.placeholder = "Zip", .title = ""}, std::nullopt, "zip "},
        {{.role = std::string(AX::comboBoxRole)}, SimElementSpec{.role = std::string(AX::staticTextRole), .value = "Ｐｈｏｎｅ"},
         "ｐｈｏｎｅ"},
        {{.role = std::string(AX::searchFieldRole), .placeholder = "P", .title = "T", .description = "D", .help = "H",
          .identifier = "I", .domIdentifier = "Dom"},
         SimElementSpec{.role = std::string(AX::staticTextRole), .title = "LT", .value = "LV"},
         "p t d h i dom lv lt"},
        {{.role = std::string(AX::textAreaRole)}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        auto field = editor.addElement(c.spec);
        if (c.label)
            field.setTitleElement(editor.addElement(*c.label));
        auto context = make(field);
        ASSERT_TRUE(context.has_value());
        EXPECT_EQ(context->hint, c.hint);
    }
}

TEST_F(FieldContextTest, EmptinessTargetBundleAndFrame)
{
    struct Case {
        std::optional<std::string> value;
        bool isEmpty;
    };
    for (const auto& c : {Case{std::nullopt, true}, Case{"", true}, Case{" \n\t\u3000\r\n", true}, Case{"a", false},
                          Case{"  a  ", false}}) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        EXPECT_EQ(make(editor.addElement({.value = c.value}))->isEmpty, c.isEmpty);
    }

    auto mail = editor.addElement({.placeholder = "Email", .frame = Rect{{10, 20}, {200, 24}}});
    auto context = make(mail);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->element, mail.axElement());
    EXPECT_EQ(context->bundleID, "com.example.Editor");
    ASSERT_TRUE(context->target.has_value());
    EXPECT_EQ(context->target->kind, ravix::ClipKind::email);
    EXPECT_EQ(context->frameAX, (Rect{{10, 20}, {200, 24}}));

    // Half a frame is no frame; no application, no bundle identifier.
    mail.removeAttribute(AX::size);
    context = FieldContext::make(desktop.accessibility(), mail.axElement(), std::nullopt);
    EXPECT_EQ(context->frameAX, std::nullopt);
    EXPECT_EQ(context->bundleID, std::nullopt);
    EXPECT_EQ(make(editor.addElement({.placeholder = "Notes"}))->target, std::nullopt);
}

// --- FocusWatcher ------------------------------------------------------------------------

// Two applications, the editor in front with its name field focused; the watcher records
// each report as the focused element's placeholder ("none" for no context).
class FocusWatcherTest : public ::testing::Test {
protected:
    FocusWatcherTest()
    {
        watcher.onChange = [this](const std::optional<FieldContext>& context) {
            reports.push_back(context ? describe(*context) : "none");
        };
        desktop.click(name);
    }

    std::string describe(const FieldContext& context)
    {
        auto placeholder = desktop.accessibility().stringAttribute(context.element, AX::placeholderValue);
        return placeholder.value_or("?") + (context.isEmpty ? "" : "+text");
    }

    void tick() { desktop.advance(0.5); }

    SimDesktop desktop;
    SimApp editor = desktop.launch({.bundleIdentifier = "com.example.Editor"});
    SimElement name = editor.addElement({.placeholder = "Name"});
    SimElement mail = editor.addElement({.placeholder = "Mail"});
    SimApp browser = desktop.launch({.bundleIdentifier = "com.google.Chrome"});
    SimElement search = browser.addElement({.placeholder = "Search"});
    FocusWatcher watcher{desktop.accessibility(), desktop.workspace(), desktop.scheduler()};
    std::vector<std::string> reports;
};

using Reports = std::vector<std::string>;

TEST_F(FocusWatcherTest, StartReportsTheFrontFieldAndSetsTheSwitches)
{
    watcher.start();
    EXPECT_EQ(reports, Reports{"Name"});
    EXPECT_EQ(editor.boolAttribute(AX::manualAccessibility), true);
    EXPECT_EQ(editor.boolAttribute(AX::enhancedUserInterface), std::nullopt);
    EXPECT_EQ(editor.messagingTimeout(), 0.25);

    desktop.click(search);
    EXPECT_EQ(reports, (Reports{"Name", "Search"}));
    EXPECT_EQ(browser.boolAttribute(AX::manualAccessibility), true);
    EXPECT_EQ(browser.boolAttribute(AX::enhancedUserInterface), true);

    // Nothing changes between ticks: nothing more is reported.
    tick();
    tick();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(FocusWatcherTest, TypingTheFirstCharacterIsReportedByTheNextPollAndNoMore)
{
    watcher.start();
    desktop.typeText("a");
    EXPECT_EQ(reports, Reports{"Name"});
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "Name+text"}));
    desktop.typeText("bc");
    tick();
    EXPECT_EQ(reports.size(), 2u);
    // Emptied again: reported again.
    for (int i = 0; i < 3; ++i)
        desktop.pressKey(KeyCodes::deleteKey);
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "Name+text", "Name"}));
}

TEST_F(FocusWatcherTest, FocusMovesAreReportedByTheObserverOrElseByThePoll)
{
    watcher.start();
    desktop.pressKey(KeyCodes::tab);
    EXPECT_EQ(reports, (Reports{"Name", "Mail"}));

    editor.setFocusNotifications(FocusNotifications::withheld);
    desktop.pressKey(KeyCodes::tab, EventFlags::shift);
    EXPECT_EQ(reports.size(), 2u);
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "Mail", "Name"}));
}

// Away from text fields nothing wakes the program: the notifications tell of the next field.
TEST_F(FocusWatcherTest, ThePollRunsOnlyWhileAFieldIsReported)
{
    auto ok = editor.addElement({.role = std::string(AX::buttonRole)});
    watcher.start();
    EXPECT_EQ(desktop.scheduler().pendingCount(), 1u) << "the poll, for the name field's emptiness";

    editor.focus(ok);
    EXPECT_EQ(desktop.scheduler().pendingCount(), 0u);
    desktop.advance(10);
    editor.focus(mail);
    EXPECT_EQ(desktop.scheduler().pendingCount(), 1u);
    desktop.typeText("m");
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "none", "Mail", "Mail+text"}));
}

TEST_F(FocusWatcherTest, PasswordFieldsAndOtherElementsAreReportedAsNone)
{
    auto password = editor.addElement({.role = std::string(AX::secureTextFieldRole), .placeholder = "Password"});
    auto ok = editor.addElement({.role = std::string(AX::buttonRole)});
    auto cancel = editor.addElement({.role = std::string(AX::buttonRole)});
    watcher.start();

    editor.focus(password);
    desktop.typeText("secret");
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "none"}));

    // Two different non-text elements: none twice; staying on one: once.
    editor.focus(ok);
    editor.focus(cancel);
    tick();
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "none", "none", "none"}));
}

TEST_F(FocusWatcherTest, SwitchingAwayAndBackReportsTheSameFieldAgain)
{
    watcher.start();
    desktop.click(search);
    desktop.activate(editor);
    desktop.scheduler().runPending();
    EXPECT_EQ(reports, (Reports{"Name", "Search", "Name"}));

    // Also when nothing was reported in between (an application that cannot be read).
    browser.setAccessibilityResponse(AccessibilityResponse::refuses);
    desktop.activate(browser);
    desktop.scheduler().runPending();
    desktop.activate(editor);
    desktop.scheduler().runPending();
    EXPECT_EQ(reports, (Reports{"Name", "Search", "Name", "Name"}));
}

TEST_F(FocusWatcherTest, TheProgramsOwnActivationChangesNothing)
{
    watcher.start();
    desktop.activate(desktop.ownApp());
    desktop.scheduler().runPending();
    EXPECT_EQ(reports, Reports{"Name"});

    // The poll keeps reading the editor.
    name.setValue("typed behind the settings window");
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "Name+text"}));
}

TEST_F(FocusWatcherTest, AnUnreadableApplicationKeepsThePreviousFieldCurrent)
{
    watcher.start();
    browser.setAccessibilityResponse(AccessibilityResponse::refuses);
    desktop.click(search);
    tick();
    EXPECT_EQ(reports, Reports{"Name"});
}

// An application that hangs when the user comes to it sends no notification when it runs
// again: the poll keeps looking until it answers, and then rests.
TEST_F(FocusWatcherTest, AnApplicationThatDidNotAnswerIsLookedAtUntilItDoes)
{
    watcher.start();
    browser.setAccessibilityResponse(AccessibilityResponse::refuses);
    desktop.click(search);
    tick();
    EXPECT_EQ(desktop.scheduler().pendingCount(), 1u) << "the poll, for the browser's answer";
    browser.setAccessibilityResponse(AccessibilityResponse::answers);
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "Search"}));
}

TEST_F(FocusWatcherTest, AWatchedApplicationThatQuitsIsReportedAsNoneOnce)
{
    watcher.start();
    editor.quit();
    tick();
    tick();
    EXPECT_EQ(reports, (Reports{"Name", "none"}));
}

TEST(FocusWatcherLifetime, NothingRunsOnceTheWatcherIsGone)
{
    SimDesktop desktop;
    auto editor = desktop.launch({.bundleIdentifier = "com.example.Editor"});
    auto field = editor.addElement({});
    desktop.click(field);
    int reports = 0;
    {
        FocusWatcher watcher(desktop.accessibility(), desktop.workspace(), desktop.scheduler());
        watcher.onChange = [&](const std::optional<FieldContext>&) { ++reports; };
        watcher.start();
    }
    desktop.click(editor.addElement({}));
    desktop.advance(1);
    EXPECT_EQ(reports, 1);
}

}  // namespace
