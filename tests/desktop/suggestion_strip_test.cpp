// The whole program on a real desktop: the delegate over the Linux backend, its views on the
// X11 display and a real Qt form as the application the user fills in. What the user sees of
// the suggestion strip beside the form's fields, and what Tab does.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <unistd.h>
#include <map>
#include <csignal>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <random>

#include "desktop/support/held_keys.h"
#include "desktop/support/program_on_the_desktop.h"
#include "support/form_desktop.h"
#include "support/human_keyboard.h"
#include "ui/suggestion_panel.h"

using namespace platform;
using testsupport::FormDesktop;
using testsupport::FormField;
using testsupport::HumanKeyboard;
namespace Keysym = testsupport::Keysym;

namespace {

std::vector<std::string> shownSuggestions()
{
    std::vector<std::string> texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* strip = qobject_cast<nimbra::NonKeyPanel*>(window);
        if (!strip || !strip->isVisible())
            continue;
        for (auto* capsule : strip->findChildren<nimbra::SuggestionCapsule*>())
            texts.push_back(capsule->text().toStdString());
    }
    return texts;
}

// Keys as the user presses them, through the X server (keycodes of Xvfb's keymap).
class Keyboard {
public:
    Keyboard() : x_(xcb_connect(nullptr, nullptr)) {}
    ~Keyboard() { xcb_disconnect(x_); }
    static constexpr std::uint8_t tab = 23;
    static constexpr std::uint8_t letterA = 38;

    void press(std::uint8_t keycode)
    {
        xcb_test_fake_input(x_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(x_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_flush(x_);
    }

private:
    xcb_connection_t* x_;
};

class SuggestionStripOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto reason = FormDesktop::unavailableReason();
        if (!reason.empty())
            GTEST_SKIP() << "no desktop with an accessibility bus here: " << reason;
        desktop_ = std::make_unique<FormDesktop>();
        ASSERT_TRUE(desktop_->trust());
        keyboard_ = std::make_unique<Keyboard>();  // on the desktop's display, known only now
        hands_ = std::make_unique<HumanKeyboard>();
        program_ = std::make_unique<testsupport::ProgramOnTheDesktop>(desktop_->desktop(), folder_.path());
        desktop_->launchForm();
    }

    // The form copies the text and the program records it.
    void copy(const std::string& text)
    {
        desktop_->ask("copy " + text);
        ASSERT_TRUE(FormDesktop::waitUntil([&] {
            const auto& items = program_->delegate().store().items();
            return !items.empty() && items.front().text == text;
        }, 10000)) << "not recorded: " << text;
    }

    // Runs the main loop for a while: long enough for the focus poll to have looked twice.
    static void letThePollRun()
    {
        testsupport::runLoopFor(1200);
    }

    // The strip as the screen shows it, once it has been painted.
    static QImage shownStrip()
    {
        letThePollRun();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<nimbra::NonKeyPanel*>(window) && window->isVisible())
                return QGuiApplication::primaryScreen()->grabWindow(0, window->x(), window->y(), window->width(),
                                                                     window->height()).toImage();
        }
        return {};
    }

    // Keys as a person presses them, played by the X server while the program runs.
    void human(const std::vector<HumanKeyboard::Step>& steps)
    {
        hands_->play(steps);
        ASSERT_TRUE(FormDesktop::waitUntil([&] { return hands_->played(); }, 10000));
    }

    // Waits for the field to hold the text, then checks that it keeps holding exactly that
    // while the program and the form settle (a second paste would come within that time).
    bool holdsExactly(FormField field, const std::string& text)
    {
        const std::string ask = "value " + std::to_string(int(field));
        if (!FormDesktop::waitUntil([&] { return desktop_->ask(ask) == text; }))
            return false;
        letThePollRun();
        return desktop_->ask(ask) == text;
    }

    int focusedField()
    {
        const std::string answer = desktop_->ask("focused");
        return answer.empty() ? -2 : std::stoi(answer);
    }

    static void screenshot(const std::string& name)
    {
        const char* folder = std::getenv("NIMBRA_PICTURES");
        if (!folder)
            return;
        letThePollRun();  // the window manager maps and the strip paints meanwhile
        std::filesystem::create_directories(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(std::string(folder) + "/" + name));
    }

    testsupport::TempFolder folder_;
    std::unique_ptr<FormDesktop> desktop_;
    std::unique_ptr<testsupport::ProgramOnTheDesktop> program_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<HumanKeyboard> hands_;
};

TEST_F(SuggestionStripOnTheDesktop, AnEmptyMailFieldOffersTheMailClipsAndTabPastesTheFirst)
{
    // The user copies from elsewhere in the form, then comes to the empty mail field.
    desktop_->focus(FormField::memo);
    copy("older@example.jp");
    copy("hanako@example.jp");
    copy("ただのメモ");

    desktop_->focus(FormField::email);
    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); })) << "no strip beside the field";
    EXPECT_EQ(shownSuggestions(), (std::vector<std::string>{"hanako@example.jp", "older@example.jp"}));
    screenshot("suggestion-strip-mail.png");
    // This desktop has no compositing manager: the strip's corners are drawn like its edges,
    // not left black.
    EXPECT_FALSE(desktop_->desktop().screens().showsThroughWindows());
    const QImage strip = shownStrip();
    ASSERT_FALSE(strip.isNull());
    for (const QPoint corner : {QPoint(0, 0), QPoint(strip.width() - 1, 0), QPoint(0, strip.height() - 1),
                                QPoint(strip.width() - 1, strip.height() - 1)})
        EXPECT_EQ(strip.pixelColor(corner).rgb(), strip.pixelColor(strip.width() / 2, corner.y()).rgb())
            << "corner " << corner.x() << "," << corner.y();

    keyboard_->press(Keyboard::tab);
    EXPECT_TRUE(FormDesktop::waitUntil([&] { return desktop_->ask("value 0") == "hanako@example.jp"; }))
        << "the field holds \"" << desktop_->ask("value 0") << "\"";
    EXPECT_TRUE(FormDesktop::waitUntil([] { return shownSuggestions().empty(); }));
    // The Tab went to the program, not to the form: the focus stayed in the mail field.
    // (The form may be busy a moment fetching the pasted text from the program.)
    auto& ax = desktop_->accessibility();
    const AXElement form = ax.applicationElement(static_cast<Pid>(desktop_->peer().processId()));
    std::optional<AXElement> focused;
    ASSERT_TRUE(FormDesktop::waitUntil([&] { return (focused = ax.elementAttribute(form, AX::focusedUIElement)).has_value(); }));
    auto label = ax.elementAttribute(*focused, AX::titleUIElement);
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(ax.stringAttribute(*label, AX::value).value_or(ax.stringAttribute(*label, AX::title).value_or("")),
              "メールアドレス");
}

TEST_F(SuggestionStripOnTheDesktop, TypingHidesTheStripAndAPasswordFieldShowsNothing)
{
    copy("hanako@example.jp");
    desktop_->focus(FormField::password);
    letThePollRun();
    EXPECT_TRUE(shownSuggestions().empty());

    desktop_->focus(FormField::email);
    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }));
    keyboard_->press(Keyboard::letterA);
    EXPECT_TRUE(FormDesktop::waitUntil([] { return shownSuggestions().empty(); }));
    EXPECT_EQ(desktop_->ask("value 0"), "a");
}

// Tab pressed as people press it (held 0.15-0.3 s), again and again: each time the user
// empties the field the strip comes back, and the next Tab, 0.2-0.7 s after the last, takes
// it again. Every acceptance pastes the clip exactly once and keeps the focus in the field,
// and the keyboard is never left to the program.
TEST_F(SuggestionStripOnTheDesktop, EveryTabAcceptancePastesExactlyOnce)
{
    desktop_->focus(FormField::memo);
    copy("hanako@example.jp");
    desktop_->focus(FormField::email);
    std::mt19937 random(26);
    std::uniform_int_distribution<int> hold(150, 300);
    std::uniform_int_distribution<int> gap(200, 700);
    QElapsedTimer sinceTab;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); })) << "the strip did not come back";
        const int wait = round == 0 ? 0 : std::max<int>(0, gap(random) - int(sinceTab.elapsed()));
        human(HumanKeyboard::tap(Keysym::tab, hold(random), wait));
        sinceTab.start();
        EXPECT_TRUE(holdsExactly(FormField::email, "hanako@example.jp")) << desktop_->ask("value 0");
        EXPECT_EQ(focusedField(), int(FormField::email)) << "the Tab went to the form";
        EXPECT_TRUE(hands_->keyboardIsFree()) << "the keyboard stayed with the program";
        desktop_->ask("clear 0");
    }
}

TEST_F(SuggestionStripOnTheDesktop, AHeldAcceptShortcutPastes)
{
    desktop_->focus(FormField::memo);
    copy("hanako@example.jp");
    desktop_->focus(FormField::email);
    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }));
    // Super+Alt+V: the modifiers go down one after another, V is held a quarter of a second.
    human(HumanKeyboard::chord({Keysym::super, Keysym::alt}, 'v', 250));
    EXPECT_TRUE(holdsExactly(FormField::email, "hanako@example.jp")) << desktop_->ask("value 0");
    EXPECT_TRUE(shownSuggestions().empty());
    EXPECT_TRUE(hands_->keyboardIsFree());
}

// Typing goes on while the strip is up: keys overlap as in quick typing, and a Tab follows a
// character a quarter of a second later, while the strip is going away. Every key reaches
// the form, the Tab either moves the focus on or accepts the clip, and the keyboard is free.
TEST_F(SuggestionStripOnTheDesktop, TypingWhileTheStripShowsReachesTheForm)
{
    desktop_->focus(FormField::memo);
    copy("hanako@example.jp");
    desktop_->focus(FormField::email);
    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }));
    human(HumanKeyboard::typing("taro", 120, 80));
    EXPECT_TRUE(holdsExactly(FormField::email, "taro"));
    EXPECT_TRUE(FormDesktop::waitUntil([] { return shownSuggestions().empty(); }));
    EXPECT_TRUE(hands_->keyboardIsFree());

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        desktop_->ask("clear 0");
        desktop_->focus(FormField::email);
        ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }));
        human({HumanKeyboard::down('a'), HumanKeyboard::up('a', 110), HumanKeyboard::down(Keysym::tab, 140),
               HumanKeyboard::up(Keysym::tab, 180)});
        EXPECT_TRUE(FormDesktop::waitUntil([&] { return hands_->keyboardIsFree(); })) << "the keyboard stayed frozen";
        const bool moved = FormDesktop::waitUntil([&] { return focusedField() == int(FormField::name); }, 1500);
        const std::string value = desktop_->ask("value 0");
        EXPECT_TRUE(moved ? value == "a" : value == "ahanako@example.jp") << value;
    }
}

TEST_F(SuggestionStripOnTheDesktop, ASplitAddressFormGetsTheMatchingPartOfAStoredAddress)
{
    copy("〒100-0001 東京都千代田区千代田1-1");
    desktop_->focus(FormField::city);
    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); })) << "no strip beside 市区町村";
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"千代田区"});
    screenshot("suggestion-strip-city.png");
    keyboard_->press(Keyboard::tab);
    EXPECT_TRUE(FormDesktop::waitUntil([&] { return desktop_->ask("value 5") == "千代田区"; }));

    desktop_->focus(FormField::prefecture);
    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); })) << "no strip beside 都道府県";
    // The strip can still show the city's part for a moment when the focus moves on at once.
    FormDesktop::waitUntil([] { return shownSuggestions() == std::vector<std::string>{"東京都"}; });
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"東京都"});
}

// Another program the test started, ended when the test ends however it ends.
struct KilledAtExit {
    QProcess& process;
    ~KilledAtExit()
    {
        process.kill();
        process.waitForFinished(10000);
    }
};

// Measures how long the main thread is held: a timer that should fire every 10 ms records the
// longest gap between two of its firings (whatever holds the main loop delays the next one).
class MainLoopGaps {
public:
    MainLoopGaps()
    {
        last_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, last_.restart()); });
        timer_.start(10);
    }

    // The longest gap since the last call, in seconds.
    double takeLongest() { return std::exchange(longest_, 0) / 1000.0; }

private:
    QTimer timer_;
    QElapsedTimer last_;
    qint64 longest_ = 0;
};

// The user comes back to a form whose application hangs (stopped while its empty mail field
// had the focus): the program stays responsive, offers nothing, and offers the clips as soon
// as the application runs again.
TEST_F(SuggestionStripOnTheDesktop, AHungApplicationNeverHoldsTheProgramAndIsServedWhenItResumes)
{
    desktop_->focus(FormField::memo);
    copy("hanako@example.jp");
    desktop_->focus(FormField::email);
    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }));

    // The user switches to another application; the form stops there.
    auto& workspace = desktop_->desktop().workspace();
    const auto frontmost = [&] { return workspace.frontmostApplication().value_or(RunningApplication{}).processIdentifier; };
    const Pid form = static_cast<Pid>(desktop_->peer().processId());
    QProcess other;
    other.start(QString::fromStdString(testsupport::builtProgram("nimbra_test_peer").string()),
                {QStringLiteral("-name"), QStringLiteral("org.example.Other"), QStringLiteral("line:")});
    ASSERT_TRUE(other.waitForStarted(5000));
    KilledAtExit stopOther{other};
    ASSERT_TRUE(FormDesktop::waitUntil([&] { return frontmost() == static_cast<Pid>(other.processId()); }, 10000));
    ASSERT_TRUE(FormDesktop::waitUntil([] { return shownSuggestions().empty(); }));
    ::kill(form, SIGSTOP);
    struct Resume {
        Pid pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{form};

    MainLoopGaps gaps;

    // Back to the hung form: the program attaches to it and asks for its focus.
    const auto apps = workspace.runningApplications();
    const auto formApp = std::find_if(apps.begin(), apps.end(), [&](const auto& app) { return app.processIdentifier == form; });
    ASSERT_NE(formApp, apps.end());
    ASSERT_TRUE(workspace.activate(*formApp));
    ASSERT_TRUE(FormDesktop::waitUntil([&] { return frontmost() == form; }, 10000));
    // Several polls meanwhile; the strip never shows.
    bool shown = false;
    FormDesktop::waitUntil([&] { return (shown |= !shownSuggestions().empty()), false; }, 2000);
    EXPECT_FALSE(shown);
    // One time-out is 0.25 s; the bound is loose for a busy machine, and far below the seconds
    // that a call without the program's own time-out would hold it.
    EXPECT_LT(gaps.takeLongest(), 1.0) << "the hung application held the program";

    ::kill(form, SIGCONT);
    EXPECT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }))
        << "no strip beside the mail field once the form runs again";
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"hanako@example.jp"});
    EXPECT_LT(gaps.takeLongest(), 1.0);
}

// A web form in a real browser, started as a user starts it once the accessibility bus is
// on: Firefox ESR shows its fields then, even when it was already running; Chromium when it
// is started with the flag the prompt and the README name (Debian's launcher takes it from
// /etc/chromium.d/ as well as from the command line).
struct Browser {
    const char* name;
    const char* program;
    // Its arguments, given a fresh profile folder and the page's address.
    std::function<QStringList(const std::filesystem::path& profile, const QString& page)> arguments;
    // Runs only when NIMBRA_BROWSER_TESTS is set.
    bool onRequest = false;

    friend void PrintTo(const Browser& browser, std::ostream* out) { *out << browser.name; }
};

const Browser firefox{
    "FirefoxEsr", "/usr/bin/firefox-esr",
    [](const std::filesystem::path& profile, const QString& page) {
        testsupport::writeFile(profile / "user.js",
                               "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                               "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                               "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                               "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                               "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                               "user_pref(\"browser.tabs.warnOnClose\", false);\n");
        return QStringList{QStringLiteral("--no-remote"), QStringLiteral("--profile"),
                           QString::fromStdString(profile.string()), page};
    },
    // Under load it failed two runs in thirty (once the strip did not come although the field
    // showed as focused, once the pasted text did not arrive) where Chromium failed none.
    true};

const Browser chromium{
    "Chromium", "/usr/bin/chromium",
    [](const std::filesystem::path& profile, const QString& page) {
        QStringList arguments{QStringLiteral("--force-renderer-accessibility"),
                              QStringLiteral("--user-data-dir=") + QString::fromStdString(profile.string()),
                              QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                              QStringLiteral("--password-store=basic"), page};
        if (::geteuid() == 0)
            arguments.prepend(QStringLiteral("--no-sandbox"));  // it refuses to run as root otherwise
        return arguments;
    }};

// A browser on a page, ended when the test ends however it ends.
class BrowserOnAPage {
public:
    BrowserOnAPage(const Browser& browser, const std::filesystem::path& profile, const QString& page)
    {
        std::filesystem::create_directories(profile);
        // Browsers talk a lot on their own; what the test checks goes through AT-SPI.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QString::fromLatin1(browser.program), browser.arguments(profile, page));
        started_ = process_.waitForStarted(10000);
    }
    ~BrowserOnAPage()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }

    bool started() const { return started_; }
    Pid pid() const { return static_cast<Pid>(process_.processId()); }

private:
    QProcess process_;
    bool started_ = false;
};

class WebPages : public SuggestionStripOnTheDesktop {
protected:
    // The focused field's label as the browser's accessibility tree tells it.
    std::string focusedLabel(Pid browser)
    {
        auto& ax = desktop_->accessibility();
        const AXElement app = ax.applicationElement(browser);
        auto focused = ax.elementAttribute(app, AX::focusedUIElement);
        auto label = focused ? ax.elementAttribute(*focused, AX::titleUIElement) : std::nullopt;
        return label ? ax.stringAttribute(*label, AX::value).value_or(ax.stringAttribute(*label, AX::title).value_or(""))
                     : "";
    }

    std::optional<AXElement> focusedField(Pid browser)
    {
        auto& ax = desktop_->accessibility();
        return ax.elementAttribute(ax.applicationElement(browser), AX::focusedUIElement);
    }

    // The browser's start and the page's load take their time on a busy machine: waits, with a
    // generous bound, until its accessibility tree shows the field focused.
    bool waitForFocusedField(Pid browser, const std::string& label)
    {
        return FormDesktop::waitUntil([&] { return focusedLabel(browser) == label; }, 90000);
    }
};

class WebFormInABrowser : public WebPages, public ::testing::WithParamInterface<Browser> {};

TEST_P(WebFormInABrowser, GetsTheCityOfAStoredAddress)
{
    const Browser& browser = GetParam();
    if (browser.onRequest && !std::getenv("NIMBRA_BROWSER_TESTS"))
        GTEST_SKIP() << browser.name << " runs with NIMBRA_BROWSER_TESTS=1";
    if (::access(browser.program, X_OK) != 0)
        GTEST_SKIP() << browser.program << " is not installed";
    copy("〒100-0001 東京都千代田区千代田1-1");

    const auto page = folder_.path() / "address.html";
    testsupport::writeFile(page,
                           "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>お届け先</title></head><body><form>"
                           "<p><label for=\"postal\">郵便番号</label> <input id=\"postal\" autocomplete=\"postal-code\"></p>"
                           "<p><label for=\"pref\">都道府県</label> <input id=\"pref\" autocomplete=\"address-level1\"></p>"
                           "<p><label for=\"city\">市区町村</label> <input id=\"city\" autocomplete=\"address-level2\" autofocus></p>"
                           "<p><label for=\"street\">番地</label> <input id=\"street\" autocomplete=\"address-line1\"></p>"
                           "<p><label for=\"mail\">メールアドレス</label> <input id=\"mail\" type=\"email\" autocomplete=\"email\"></p>"
                           "</form></body></html>\n");
    BrowserOnAPage running(browser, folder_.path() / "profile", QString::fromStdString("file://" + page.string()));
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(waitForFocusedField(running.pid(), "市区町村")) << "the page's 市区町村 field never showed as focused over AT-SPI";

    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }, 10000))
        << "no strip beside the web form's 市区町村 field";
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"千代田区"});
    screenshot("suggestion-strip-" + std::string(browser.name) + ".png");
    keyboard_->press(Keyboard::tab);
    EXPECT_TRUE(FormDesktop::waitUntil([&] {
        auto focused = focusedField(running.pid());
        return focused && desktop_->accessibility().stringAttribute(*focused, AX::value) == "千代田区";
    }, 10000));
    EXPECT_TRUE(FormDesktop::waitUntil([] { return shownSuggestions().empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Browsers, WebFormInABrowser, ::testing::Values(firefox, chromium),
                         [](const auto& info) { return std::string(info.param.name); });

// Serves pages over HTTP on this machine. A request for "/never" is taken in and never
// answered, so a page that asks for it never finishes loading.
class PageServer {
public:
    PageServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(*socket); });
        });
    }

    void setPage(const std::string& path, const std::string& html) { pages_[path] = html; }
    QString address(const std::string& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + QString::fromStdString(path);
    }
    // Whether a request for "/never" came and still waits for its answer.
    bool holdsARequest() const { return held_ > 0; }
    // What the page last told of itself by asking for "/tell?<text>".
    const std::string& told() const { return told_; }

private:
    void serve(QTcpSocket& socket)
    {
        if (!socket.canReadLine())
            return;
        const QList<QByteArray> request = socket.readLine().split(' ');
        socket.readAll();
        const std::string path = request.size() > 1 ? request[1].toStdString() : "";
        if (path == "/never") {
            ++held_;
            return;
        }
        if (path.starts_with("/tell?"))
            told_ = path.substr(6);
        const auto page = pages_.find(path);
        const std::string body = page == pages_.end() ? "" : page->second;
        socket.write(QByteArray::fromStdString(
            std::string(page == pages_.end() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n")
            + "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body));
        socket.disconnectFromHost();
    }

    QTcpServer server_;
    std::map<std::string, std::string> pages_;
    int held_ = 0;
    std::string told_;
};

class WebPagesInChromium : public WebPages {
protected:
    void SetUp() override
    {
        WebPages::SetUp();
        if (IsSkipped())
            return;
        if (::access(chromium.program, X_OK) != 0)
            GTEST_SKIP() << chromium.program << " is not installed";
        server_ = std::make_unique<PageServer>();  // once the application, and its loop, exist
        copy("〒100-0001 東京都千代田区千代田1-1");
    }

    static std::string cityForm(const std::string& before, const std::string& field, const std::string& after)
    {
        return "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>お届け先</title></head><body>"
               + before + "<form><p><label for=\"city\">市区町村</label> " + field + "</p></form>" + after
               + "</body></html>\n";
    }

    std::unique_ptr<PageServer> server_;
};

// The user clicks into the empty field while the page still loads (here it never finishes):
// the strip comes at once, not when loading ends.
TEST_F(WebPagesInChromium, AFieldClickedWhileItsPageStillLoadsGetsTheStrip)
{
    // The page tells where its field is on the screen, so the test can click it like a person.
    server_->setPage(
        "/form",
        cityForm("", "<input id=\"city\" autocomplete=\"address-level2\">",
                 "<script>"
                 "requestAnimationFrame(() => requestAnimationFrame(() => {"  // once it is drawn
                 "  const r = document.getElementById('city').getBoundingClientRect();"
                 "  const border = (outerWidth - innerWidth) / 2;"
                 "  fetch('/tell?' + Math.round(screenX + border + r.left + r.width / 2) + ','"
                 "        + Math.round(screenY + outerHeight - innerHeight - border + r.top + r.height / 2));"
                 "}));"
                 "</script><img src=\"/never\" alt=\"\">"));
    BrowserOnAPage running(chromium, folder_.path() / "profile", server_->address("/form"));
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(FormDesktop::waitUntil([&] { return !server_->told().empty(); }, 90000)) << "the page did not come";
    ASSERT_TRUE(FormDesktop::waitUntil([&] { return server_->holdsARequest(); }, 10000))
        << "the page asked for nothing that keeps it loading";
    const auto comma = server_->told().find(',');
    testsupport::HeldKeys hands;
    hands.click(std::stoi(server_->told().substr(0, comma)), std::stoi(server_->told().substr(comma + 1)));
    ASSERT_TRUE(waitForFocusedField(running.pid(), "市区町村")) << "the click did not focus the field";

    EXPECT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }, 5000))
        << "no strip beside a field whose page still loads";
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"千代田区"});
    EXPECT_TRUE(server_->holdsARequest()) << "the page is no longer loading";
    screenshot("suggestion-strip-loading-page.png");
}

// The field has the focus but lies wholly below the screen (focused without scrolling to it):
// the strip comes all the same, kept on the screen, left-aligned with the field.
TEST_F(WebPagesInChromium, AFieldOffTheScreenGetsTheStripKeptOnTheScreen)
{
    server_->setPage("/form", cityForm("<div style=\"height: 4000px\">ずっと下に続きます</div>",
                                       "<input id=\"city\" autocomplete=\"address-level2\">",
                                       "<script>document.getElementById('city').focus({preventScroll: true});</script>"));
    BrowserOnAPage running(chromium, folder_.path() / "profile", server_->address("/form"));
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(waitForFocusedField(running.pid(), "市区町村")) << "the field never showed as focused over AT-SPI";
    auto& ax = desktop_->accessibility();
    const auto field = focusedField(running.pid());
    ASSERT_TRUE(field.has_value());
    const auto where = ax.pointAttribute(*field, AX::position);
    ASSERT_TRUE(where.has_value()) << "the off-screen field has no frame";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_GT(where->y, screen.bottom()) << "the field is on the screen";

    ASSERT_TRUE(FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }, 10000))
        << "no strip for a field off the screen";
    EXPECT_EQ(shownSuggestions(), std::vector<std::string>{"千代田区"});
    QWidget* strip = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<nimbra::NonKeyPanel*>(window) && window->isVisible())
            strip = window;
    ASSERT_NE(strip, nullptr);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(visible.adjusted(4, 4, -4, -4).contains(strip->geometry())) << "the strip left the screen";
    EXPECT_EQ(strip->geometry().bottom(), visible.bottom() - 4) << "not kept at the screen's bottom edge";
    EXPECT_EQ(strip->x(), std::max(int(where->x), visible.left() + 4)) << "not aligned with the field";
    screenshot("suggestion-strip-off-screen-field.png");
}
// By hand, for the figures of a release note: NIMBRA_TAB_TRIALS=50 runs that many Tab
// acceptances with human timing (held 0.1-0.3 s, 0.2-0.7 s apart) in a GTK form and in a
// web form in Chromium, emptying the field with Control+A and BackSpace between them, and
// prints how many pasted the clip exactly once. Pictures go to NIMBRA_PICTURES.
class TabTrials : public SuggestionStripOnTheDesktop, public ::testing::WithParamInterface<const char*> {};

TEST_P(TabTrials, CountsTheAcceptancesThatPasteExactlyOnce)
{
    const char* count = std::getenv("NIMBRA_TAB_TRIALS");
    if (!count)
        GTEST_SKIP() << "run by hand with NIMBRA_TAB_TRIALS=<number of trials>";
    const int trials = std::atoi(count);
    const std::string target = GetParam();
    const std::string clip = "hanako@example.jp";
    desktop_->focus(FormField::memo);
    copy(clip);

    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    std::function<std::string()> value;
    auto& ax = desktop_->accessibility();
    if (target == "gtk") {
        process.start(QString::fromStdString(testsupport::builtProgram("nimbra_gtk_peer").string()),
                      {QStringLiteral("--name"), QStringLiteral("org.example.Signup"), QStringLiteral("--class"),
                       QStringLiteral("org.example.Signup"), QStringLiteral("line:メールアドレス:")});
        ASSERT_TRUE(process.waitForStarted(10000));
        value = [&] {
            process.write("value 0\n");
            process.waitForBytesWritten(5000);
            QElapsedTimer waited;
            waited.start();
            while (!process.canReadLine() && waited.elapsed() < 5000) {
                testsupport::runLoopOnce(10);
            }
            const std::string line = process.readLine().toStdString();
            return line.substr(0, line.find('\n'));
        };
        ASSERT_TRUE(FormDesktop::waitUntil([&] { return process.canReadLine(); }, 10000));
        ASSERT_EQ(process.readLine().trimmed().toStdString(), "ready");
    } else {
        if (::access(chromium.program, X_OK) != 0)
            GTEST_SKIP() << chromium.program << " is not installed";
        const auto profile = folder_.path() / "profile";
        std::filesystem::create_directories(profile);
        const auto page = folder_.path() / "signup.html";
        testsupport::writeFile(page, "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>登録</title></head>"
                                     "<body><form><p><label for=\"mail\">メールアドレス</label> <input id=\"mail\" "
                                     "type=\"email\" autocomplete=\"email\" autofocus></p></form></body></html>\n");
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QString::fromLatin1(chromium.program),
                      chromium.arguments(profile, QString::fromStdString("file://" + page.string())));
        ASSERT_TRUE(process.waitForStarted(10000));
        const AXElement app = ax.applicationElement(static_cast<Pid>(process.processId()));
        value = [&ax, app]() -> std::string {
            auto focused = ax.elementAttribute(app, AX::focusedUIElement);
            return focused ? ax.stringAttribute(*focused, AX::value).value_or("?") : "?";
        };
        ASSERT_TRUE(FormDesktop::waitUntil([&] { return value().empty(); }, 90000)) << "the page's field never showed";
    }
    KilledAtExit stop{process};

    std::mt19937 random(2026);
    std::uniform_int_distribution<int> hold(100, 300);
    std::uniform_int_distribution<int> gap(200, 700);
    int once = 0;
    int noStrip = 0;
    std::vector<std::string> others;
    QElapsedTimer sinceTab;
    for (int trial = 0; trial < trials; ++trial) {
        if (!FormDesktop::waitUntil([] { return !shownSuggestions().empty(); }, 10000)) {
            ++noStrip;
            others.push_back("no strip");
        } else {
            if (trial == 0)
                screenshot("tab-trials-" + target + ".png");
            const int wait = trial == 0 ? 0 : std::max<int>(0, gap(random) - int(sinceTab.elapsed()));
            human(HumanKeyboard::tap(Keysym::tab, hold(random), wait));
            sinceTab.start();
            FormDesktop::waitUntil([&] { return value() == clip; }, 3000);
            letThePollRun();
            const std::string result = value();
            if (result == clip)
                ++once;
            else
                others.push_back(result);
        }
        human({HumanKeyboard::down(Keysym::control), HumanKeyboard::down('a', 60), HumanKeyboard::up('a', 120),
               HumanKeyboard::up(Keysym::control, 40), HumanKeyboard::down(Keysym::backSpace, 150),
               HumanKeyboard::up(Keysym::backSpace, 120)});
        FormDesktop::waitUntil([&] { return value().empty(); }, 3000);
    }
    std::printf("TAB TRIALS %s: %d of %d pasted exactly once (no strip: %d)\n", target.c_str(), once, trials, noStrip);
    for (const auto& other : others)
        std::printf("  otherwise: \"%s\"\n", other.c_str());
    EXPECT_TRUE(hands_->keyboardIsFree());
}

INSTANTIATE_TEST_SUITE_P(Forms, TabTrials, ::testing::Values("gtk", "chromium"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
