// The AT-SPI accessibility backend against a real Qt application on a private desktop: what
// its fields read as, how focus moves are told, and what a hung or vanished application
// costs.

#include <QMessageBox>
#include <QProcess>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <sstream>

#include <gtest/gtest.h>

#include "support/form_desktop.h"

using namespace platform;
using testsupport::FormDesktop;
using testsupport::FormField;

namespace {

class AtspiAccessibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto reason = FormDesktop::unavailableReason();
        if (!reason.empty())
            GTEST_SKIP() << "no desktop with an accessibility bus here: " << reason;
        desktop_ = std::make_unique<FormDesktop>();
        ASSERT_TRUE(desktop_->trust()) << "the trust prompt did not enable the accessibility bus";
    }

    Accessibility& ax() { return desktop_->accessibility(); }

    // Starts the form and waits until its focused field can be read.
    Pid launchForm()
    {
        const Pid pid = desktop_->launchForm();
        app_ = ax().applicationElement(pid);
        EXPECT_TRUE(FormDesktop::waitUntil([&] { return ax().elementAttribute(*app_, AX::focusedUIElement).has_value(); }))
            << "the form's focus cannot be read";
        return pid;
    }

    std::optional<AXElement> focusOn(FormField field)
    {
        desktop_->focus(field);
        std::optional<AXElement> focused;
        FormDesktop::waitUntil([&] {
            focused = ax().elementAttribute(*app_, AX::focusedUIElement);
            return focused && ax().stringAttribute(*focused, AX::role) == roleOf(field);
        });
        return focused;
    }

    static std::string roleOf(FormField field)
    {
        switch (field) {
        case FormField::password: return "AXSecureTextField";
        case FormField::memo: return "AXTextArea";
        case FormField::sendButton: return "AXButton";
        case FormField::receipt: return "AXStaticText";  // read-only: nothing is offered there
        default: return "AXTextField";
        }
    }

    Rect peerFrame(FormField field)
    {
        std::istringstream in(desktop_->ask("rect " + std::to_string(int(field))));
        double x = 0, y = 0, width = 0, height = 0;
        in >> x >> y >> width >> height;
        return Rect{{x, y}, {width, height}};
    }

    std::unique_ptr<FormDesktop> desktop_;
    std::optional<AXElement> app_;
};

TEST_F(AtspiAccessibility, TheTrustPromptEnablesTheBusAndTellsTheUser)
{
    // SetUp went through the prompt: the bus is on now, and the user was told so in an alert
    // titled with the program's name.
    EXPECT_TRUE(ax().isProcessTrusted(TrustPrompt::none));
    bool told = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window))
            told = told
                || (box->isVisible() && box->windowTitle() == QCoreApplication::applicationName()
                    && box->text() == QStringLiteral("アクセシビリティ")
                    && box->informativeText() == QStringLiteral("有効にしました"));
    }
    EXPECT_TRUE(told);
}

// Another program (a settings panel, a screen reader) may turn the bus off and on.
TEST_F(AtspiAccessibility, TrustFollowsTheBusStatusSetByAnotherProgram)
{
    const auto setEnabled = [](bool enabled) {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), QStringLiteral("org.a11y.Bus"),
                     QStringLiteral("-o"), QStringLiteral("/org/a11y/bus"), QStringLiteral("-m"),
                     QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.a11y.Status"),
                     QStringLiteral("IsEnabled"), enabled ? QStringLiteral("<true>") : QStringLiteral("<false>")});
        return gdbus.waitForFinished(5000) && gdbus.exitCode() == 0;
    };
    ASSERT_TRUE(ax().isProcessTrusted(TrustPrompt::none));
    // The trust is asked for only when the backend announces a change, as the program does
    // while it waits for the user: nothing polls.
    std::optional<bool> trustedWhenTold;
    auto announcements = ax().observeTrustChanges([&] { trustedWhenTold = ax().isProcessTrusted(TrustPrompt::none); });
    ASSERT_TRUE(announcements.has_value());
    ASSERT_TRUE(setEnabled(false));
    EXPECT_TRUE(FormDesktop::waitUntil([&] { return trustedWhenTold == false; }));
    ASSERT_TRUE(setEnabled(true));
    EXPECT_TRUE(FormDesktop::waitUntil([&] { return trustedWhenTold == true; }));
    // Cancelled, it tells nothing more.
    announcements->cancel();
    trustedWhenTold.reset();
    ASSERT_TRUE(setEnabled(false));
    FormDesktop::waitUntil([&] { return !ax().isProcessTrusted(TrustPrompt::none); });
    EXPECT_EQ(trustedWhenTold, std::nullopt);
    ASSERT_TRUE(setEnabled(true));
    EXPECT_TRUE(FormDesktop::waitUntil([&] { return ax().isProcessTrusted(TrustPrompt::none); }));
}

TEST_F(AtspiAccessibility, ReadsTheFieldsOfAQtFormWithTheirRolesHintsValuesAndFrames)
{
    launchForm();
    struct Case {
        FormField field;
        std::optional<std::string> label;
        std::optional<std::string> placeholder;  // Qt shows it as the description
    };
    const Case cases[] = {
        {FormField::email, "メールアドレス", "例: hanako@example.jp"},
        {FormField::name, "Name", "Your full name"},
        {FormField::password, "パスワード", std::nullopt},
        {FormField::city, "市区町村", std::nullopt},
        {FormField::memo, "メモ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.field));
        auto field = focusOn(c.field);
        ASSERT_TRUE(field.has_value());
        EXPECT_EQ(ax().stringAttribute(*field, AX::role), roleOf(c.field));
        if (c.placeholder) {
            EXPECT_EQ(ax().stringAttribute(*field, AX::description), c.placeholder);
        }
        auto label = ax().elementAttribute(*field, AX::titleUIElement);
        ASSERT_TRUE(label.has_value());
        const auto labelText = ax().stringAttribute(*label, AX::value);
        const auto labelTitle = ax().stringAttribute(*label, AX::title);
        EXPECT_TRUE(labelText == c.label || labelTitle == c.label) << labelText.value_or("-") << " / " << labelTitle.value_or("-");
        EXPECT_EQ(ax().stringAttribute(*field, AX::value), c.field == FormField::password ? std::nullopt : std::optional<std::string>(""));

        const Rect frame = peerFrame(c.field);
        EXPECT_EQ(ax().pointAttribute(*field, AX::position), frame.origin);
        EXPECT_EQ(ax().sizeAttribute(*field, AX::size), frame.size);
        EXPECT_EQ(ax().pointAttribute(*field, AX::size), std::nullopt);
    }
    // Only password fields carry the secure subrole.
    EXPECT_EQ(ax().stringAttribute(*focusOn(FormField::password), AX::subrole), "AXSecureTextField");
    EXPECT_EQ(ax().stringAttribute(*focusOn(FormField::email), AX::subrole), std::nullopt);
    EXPECT_EQ(ax().stringAttribute(*focusOn(FormField::sendButton), AX::role), "AXButton");
    EXPECT_EQ(ax().stringAttribute(*focusOn(FormField::receipt), AX::role), "AXStaticText");
    EXPECT_EQ(ax().stringAttribute(*app_, AX::role), "AXApplication");
}

TEST_F(AtspiAccessibility, ElementsCompareByIdentityAndFocusMovesReachTheObserverOnTheMainLoop)
{
    const Pid pid = launchForm();
    auto email = focusOn(FormField::email);
    ASSERT_TRUE(email.has_value());
    EXPECT_EQ(ax().elementAttribute(*app_, AX::focusedUIElement), email);
    EXPECT_EQ(ax().applicationElement(pid), *app_);

    std::vector<AXElement> reported;
    auto observer = ax().observeFocusChanges(pid, [&](const AXElement& element) { reported.push_back(element); });
    ASSERT_TRUE(observer.has_value());
    desktop_->focus(FormField::prefecture);
    ASSERT_TRUE(FormDesktop::waitUntil([&] { return !reported.empty(); }));
    // The toolkit may announce a focus twice; the observer hears of it once.
    desktop_->ask("value 0");
    testsupport::runLoopFor(100);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FALSE(reported[0] == *email);
    auto label = ax().elementAttribute(reported[0], AX::titleUIElement);
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(ax().stringAttribute(*label, AX::value).value_or(ax().stringAttribute(*label, AX::title).value_or("")), "都道府県");
    EXPECT_EQ(ax().elementAttribute(*app_, AX::focusedUIElement), reported[0]);

    observer.reset();
    desktop_->focus(FormField::street);
    FormDesktop::waitUntil([&] { return ax().elementAttribute(*app_, AX::focusedUIElement) != reported[0]; });
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(AtspiAccessibility, AHungApplicationCostsOneTimeOutAndAnswersAgainWhenItResumes)
{
    const Pid pid = launchForm();
    auto email = focusOn(FormField::email);
    ASSERT_TRUE(email.has_value());
    ax().setMessagingTimeout(*app_, 0.25);

    ::kill(pid, SIGSTOP);
    using Clock = std::chrono::steady_clock;
    auto heldFor = [](auto read) {
        const auto start = Clock::now();
        read();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // These bounds guard against libatspi's seconds-long blocking, not a speed: the first
    // read waits out one time-out, the following ones are refused without a call.
    const double first = heldFor([&] { EXPECT_EQ(ax().elementAttribute(*app_, AX::focusedUIElement), std::nullopt); });
    EXPECT_LT(first, 1.0);
    double following = 0;
    for (int tick = 0; tick < 5; ++tick) {
        following = std::max(following, heldFor([&] {
            EXPECT_EQ(ax().elementAttribute(*app_, AX::focusedUIElement), std::nullopt);
            EXPECT_EQ(ax().stringAttribute(*email, AX::role), std::nullopt);
            EXPECT_EQ(ax().pointAttribute(*email, AX::position), std::nullopt);
        }));
        QCoreApplication::processEvents();
    }
    EXPECT_LT(following, 0.1);

    ::kill(pid, SIGCONT);
    EXPECT_TRUE(FormDesktop::waitUntil([&] { return ax().elementAttribute(*app_, AX::focusedUIElement) == email; }));
    EXPECT_EQ(ax().stringAttribute(*email, AX::role), "AXTextField");
}

TEST_F(AtspiAccessibility, AnApplicationThatQuitAnswersNothing)
{
    const Pid pid = launchForm();
    auto email = focusOn(FormField::email);
    ASSERT_TRUE(email.has_value());
    EXPECT_TRUE(ax().setBoolAttribute(*app_, AX::manualAccessibility, true));
    EXPECT_TRUE(ax().setBoolAttribute(*app_, AX::enhancedUserInterface, true));

    desktop_->ask("quit");
    desktop_->peer().waitForFinished(5000);
    EXPECT_TRUE(FormDesktop::waitUntil([&] { return !ax().stringAttribute(*email, AX::role); }));
    EXPECT_EQ(ax().elementAttribute(ax().applicationElement(pid), AX::focusedUIElement), std::nullopt);
    EXPECT_FALSE(ax().setBoolAttribute(ax().applicationElement(pid), AX::manualAccessibility, true));
}

}  // namespace
