#pragma once

// The contract suites' traits for the Linux backend on a private X11 desktop (Xvfb with
// openbox, started once per test process). Peers are real programs: the Qt Widgets test
// peer, started per test with a desktop entry of its own. The user's keys and clicks
// arrive through XTest. Unavailable (and the suites skip) where Xvfb or openbox is missing.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "platform/key_codes.h"
#include "platform/linux/linux_desktop.h"
#include "sim_backend.h"
#include "support/accessibility_bus.h"
#include "support/run_loop.h"
#include "support/temp_folder.h"
#include "support/x_session.h"

namespace contract {

class LinuxBackend {
public:
    static constexpr const char* name = "linux";
    // Whether the suites can hear the beep and the updater's calls: not on a real desktop.
    static constexpr bool observesBeepsAndUpdates = false;

    static bool isAvailable()
    {
        auto& session = testsupport::XSession::shared();
        if (!session.available())
            return false;
        application();
        return true;
    }

    LinuxBackend()
    {
        testsupport::writeFile(folder_.path() / "info.plist",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>ContractText</key><string>hello</string>"
                               "<key>ContractNumber</key><integer>7</integer></dict></plist>\n");
        auto made = platform::linux_desktop::LinuxDesktop::make({
            .informationFile = folder_.path() / "info.plist",
            .settingsFolder = folder_.path() / "settings",
            .autostartFolder = folder_.path() / "autostart",
        });
        desktop_ = std::move(std::get<std::unique_ptr<platform::linux_desktop::LinuxDesktop>>(made));
        x_ = xcb_connect(nullptr, nullptr);
    }

    ~LinuxBackend()
    {
        for (auto& [pid, peer] : peers_) {
            peer->kill();
            peer->waitForFinished(5000);
        }
        ownWindow_.reset();
        desktop_.reset();
        xcb_disconnect(x_);
    }

    platform::Pasteboard& pasteboard() { return desktop_->pasteboard(); }
    platform::Workspace& workspace() { return desktop_->workspace(); }
    // The accessibility suite's desktop has a session bus with the accessibility bus on, as
    // after the user's first start; the other suites' desktops need none.
    platform::Accessibility& accessibility()
    {
        auto& bus = testsupport::AccessibilityBus::shared();
        if (bus.available() && !accessibilityEnabled_) {
            accessibilityEnabled_ = bus.enable();
            // The backend checks the bus it was told of off the main thread before it trusts it.
            waitUntil([&] { return desktop_->accessibility().isProcessTrusted(platform::TrustPrompt::none); });
        }
        return desktop_->accessibility();
    }
    platform::KeyEvents& keyEvents() { return desktop_->keyEvents(); }
    platform::HotKeys& hotKeys() { return desktop_->hotKeys(); }
    platform::LocalKeyMonitor& localKeyMonitor() { return desktop_->localKeyMonitor(); }
    platform::Screens& screens() { return desktop_->screens(); }
    platform::LoginItems& loginItems() { return desktop_->loginItems(); }
    platform::Sound& sound() { return desktop_->sound(); }
    platform::BundleInfo& bundleInfo() { return desktop_->bundleInfo(); }
    platform::Updater& updater() { return *desktop_->updater(); }
    platform::linux_desktop::LinuxDesktop& desktop() { return *desktop_; }

    // Lets the main loop, the X server and the window manager take in what is pending: the
    // loop runs until nothing has happened for a short while.
    void settle()
    {
        QElapsedTimer quiet;
        quiet.start();
        for (int round = 0; round < 100 && quiet.elapsed() < 150; ++round) {
            desktop_->syncForTesting();
            testsupport::runLoopOnce();
        }
    }

    // Runs the main loop until the condition holds, for at most twenty seconds: on a loaded
    // machine the window manager can take seconds to map and focus a window.
    template <class Condition>
    bool waitUntil(Condition condition)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!condition()) {
            if (elapsed.elapsed() > 20000)
                return false;
            desktop_->syncForTesting();
            testsupport::runLoopOnce();
        }
        return true;
    }

    // Fields with placeholders are shown by the GTK peer: Qt lends a placeholder to the
    // description only, where AT-SPI readers cannot tell it from one.
    platform::Pid launchPeer(std::string bundleIdentifier, const std::vector<PeerField>& fields)
    {
        auto& session = testsupport::XSession::shared();
        const bool placeholders =
            std::any_of(fields.begin(), fields.end(), [](const PeerField& field) { return field.placeholder.has_value(); });
        const auto gtkPeer = testsupport::builtProgram("nimbra_gtk_peer");
        const bool gtk = placeholders && std::filesystem::exists(gtkPeer);
        const auto program = gtk ? gtkPeer : testsupport::builtProgram("nimbra_test_peer");
        session.installDesktopEntry(bundleIdentifier, peerName(bundleIdentifier), program);
        const QString id = QString::fromStdString(bundleIdentifier);
        QStringList arguments = gtk ? QStringList{QStringLiteral("--name"), id, QStringLiteral("--class"), id}
                                    : QStringList{QStringLiteral("-name"), id};
        for (const auto& field : fields) {
            if (field.role == "AXWindow" && !gtk) {
                arguments << QStringLiteral("window");  // the fields after it go into a second window
                continue;
            }
            QString argument = field.role == "AXTextArea" ? QStringLiteral("area:") : QStringLiteral("line:");
            if (gtk)
                argument += QString::fromStdString(field.placeholder.value_or("")) + QLatin1Char(':');
            arguments << argument + QString::fromStdString(field.value.value_or(""));
        }
        auto peer = std::make_unique<QProcess>();
        peer->start(QString::fromStdString(program.string()), arguments);
        if (!peer->waitForStarted(5000) || readLine(*peer) != "ready")
            throw std::runtime_error("the test peer did not start");
        const auto pid = static_cast<platform::Pid>(peer->processId());
        peers_.emplace(pid, std::move(peer));
        // Ready once the window manager lists its window under the desktop entry's id.
        waitUntil([&] {
            for (const auto& app : workspace().runningApplications()) {
                if (app.processIdentifier == pid && app.bundleIdentifier == bundleIdentifier)
                    return true;
            }
            return false;
        });
        return pid;
    }

    // The name a peer's desktop entry gives it.
    static std::string peerName(const std::string& bundleIdentifier) { return "Peer " + bundleIdentifier; }

    void quitPeer(platform::Pid pid)
    {
        auto& peer = *peers_.at(pid);
        ask(pid, "quit");
        peer.waitForFinished(5000);
        settle();
    }

    void clickPeerField(platform::Pid pid, std::size_t index)
    {
        const std::string center = ask(pid, "center " + std::to_string(index));
        const auto space = center.find(' ');
        const int x = std::stoi(center.substr(0, space));
        const int y = std::stoi(center.substr(space + 1));
        // Until the workspace has heard of the activation itself, and not only seen the window
        // in front: else the news can reach an observer that the test makes after the click.
        const auto before = workspace().frontmostApplication();
        const bool inFront = before && before->processIdentifier == pid;
        bool heard = false;
        const platform::Subscription hearing = workspace().observeActivations(
            [&](const platform::RunningApplication& app) { heard = heard || app.processIdentifier == pid; });
        xcb_test_fake_input(x_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), std::int16_t(x), std::int16_t(y), 0);
        xcb_test_fake_input(x_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(x_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_flush(x_);
        waitUntil([&] { return heard || (inFront && isFront(pid)); });
        settle();
    }

    // Runs the main loop until the application is in front, then lets what follows take
    // effect: a window manager on a busy machine can take its time.
    void settleWithFront(platform::Pid pid)
    {
        waitUntil([&] { return isFront(pid); });
        settle();
    }

    bool isFront(platform::Pid pid)
    {
        auto front = workspace().frontmostApplication();
        return front && front->processIdentifier == pid;
    }

    // Where the peer's field is on the screen, in accessibility coordinates.
    platform::Rect peerFieldFrame(platform::Pid pid, std::size_t index)
    {
        std::istringstream frame(ask(pid, "rect " + std::to_string(index)));
        double x = 0, y = 0, width = 0, height = 0;
        frame >> x >> y >> width >> height;
        return platform::Rect{{x, y}, {width, height}};
    }

    std::optional<std::string> peerFieldValue(platform::Pid pid, std::size_t index)
    {
        settle();
        return ask(pid, "value " + std::to_string(index));
    }

    // Tells the peer to put text on the clipboard, as its own copy command would.
    void peerCopies(platform::Pid pid, std::string_view text, bool secret = false)
    {
        ask(pid, std::string(secret ? "copysecret " : "copy ") + std::string(text));
        settle();
    }

    void pressKey(platform::KeyCode keyCode, std::uint64_t flags = 0)
    {
        platform::KeyEvent down{.keyCode = keyCode, .flags = flags};
        platform::KeyEvent up = down;
        up.direction = platform::KeyDirection::up;
        keyEvents().postKeyEvent(down);
        keyEvents().postKeyEvent(up);
        settle();
        // Each peer answers only once it has taken in the keys (and made its copy, say).
        for (auto& [pid, peer] : peers_) {
            if (peer->state() == QProcess::Running)
                ask(pid, "ping");
        }
        settle();
    }

    void typeText(std::string_view text)
    {
        for (char c : text) {
            const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto code = keyCodeFor(lower);
            if (!code)
                continue;
            pressKey(*code, std::isupper(static_cast<unsigned char>(c)) ? platform::EventFlags::shift : 0);
        }
    }

    void moveMouse(platform::Point location)
    {
        const double height = screens().screens().front().frame.height();
        xcb_warp_pointer(x_, XCB_WINDOW_NONE, root(), 0, 0, 0, 0, std::int16_t(location.x),
                         std::int16_t(height - location.y));
        xcb_flush(x_);
        std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
        settle();
    }

    void focusOwnWindow()
    {
        if (!ownWindow_) {
            ownWindow_ = std::make_unique<QWidget>();
            ownWindow_->resize(200, 100);
        }
        ownWindow_->show();
        ownWindow_->raise();
        ownWindow_->activateWindow();
        waitUntil([&] { return QApplication::activeWindow() == ownWindow_.get(); });
    }

    int beepsHeard() { return 0; }
    int updaterStarts() { return 0; }
    int updateChecks() { return 0; }

private:
    // One for the process, never destroyed: Qt cannot be torn down from a static destructor.
    static QApplication& application()
    {
        static int argc = 1;
        static char name[] = "nimbra-contract";
        static char* argv[] = {name, nullptr};
        static QApplication* app = [] {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            return new QApplication(argc, argv);
        }();
        return *app;
    }

    // Keeps this process's loop running meanwhile: the peer may be waiting on it (for the
    // clipboard's contents, say) before it can answer.
    static std::string readLine(QProcess& process)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!process.canReadLine()) {
            if (elapsed.elapsed() > 10000 || process.state() == QProcess::NotRunning)
                return {};
            testsupport::runLoopOnce(10);
        }
        return process.readLine().trimmed().toStdString();
    }

    std::string ask(platform::Pid pid, const std::string& command)
    {
        auto& peer = *peers_.at(pid);
        peer.write(QByteArray::fromStdString(command + "\n"));
        peer.waitForBytesWritten(5000);
        return readLine(peer);
    }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root; }

    static std::optional<platform::KeyCode> keyCodeFor(char c)
    {
        using namespace platform::KeyCodes;
        static const std::map<char, platform::KeyCode> keys{
            {'a', a}, {'b', b}, {'c', platform::KeyCodes::c}, {'d', d}, {'e', e}, {'f', f}, {'g', g}, {'h', h},
            {'i', i}, {'j', j}, {'k', k}, {'l', l}, {'m', m}, {'n', n}, {'o', o}, {'p', p}, {'q', q}, {'r', r},
            {'s', s}, {'t', t}, {'u', u}, {'v', v}, {'w', w}, {'x', x}, {'y', y}, {'z', z}, {' ', space},
            {'0', digit0}, {'1', digit1}, {'2', digit2}, {'3', digit3}, {'4', digit4}, {'5', digit5},
            {'6', digit6}, {'7', digit7}, {'8', digit8}, {'9', digit9}};
        auto it = keys.find(c);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }

    testsupport::TempFolder folder_;
    std::unique_ptr<platform::linux_desktop::LinuxDesktop> desktop_;
    std::map<platform::Pid, std::unique_ptr<QProcess>> peers_;
    std::unique_ptr<QWidget> ownWindow_;
    bool accessibilityEnabled_ = false;
    xcb_connection_t* x_ = nullptr;
};

}  // namespace contract
