#pragma once

// A private X11 desktop for the tests that drive the real Linux backend: an Xvfb server, an
// EWMH window manager (openbox), a session D-Bus and, when asked, a tray host (trayer), all
// started once per test process and stopped when it ends. Where one of them is not installed
// or does not come up, available() is false and the tests skip.
//
// The session bus is the desktop's own: without one, the first program on the display to
// ask for the session bus (the toolkit does) would autolaunch a bus that outlives the test.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class XSession final {
public:
    enum class Tray { none, host };

    // The session of this process, started on first use with $DISPLAY and
    // $DBUS_SESSION_BUS_ADDRESS pointed at it, and $XDG_DATA_HOME, $XDG_CONFIG_HOME and $HOME
    // pointed at a private folder.
    static XSession& shared(Tray tray = Tray::none);

    bool available() const { return available_; }
    const std::string& reason() const { return reason_; }
    const std::string& display() const { return display_; }
    // Where the session's desktop entries live ("<data home>/applications").
    std::filesystem::path applicationsFolder() const;
    std::filesystem::path home() const { return home_; }

    // Writes a desktop entry with this id for a program (the window class is the id too).
    void installDesktopEntry(const std::string& id, const std::string& name, const std::filesystem::path& program);

    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

private:
    XSession() = default;
    void start(Tray tray);
    // Starts the display server; the number of its display.
    std::optional<int> startServer();
    // Starts the session bus; its address.
    std::optional<std::string> startBus();

    bool available_ = false;
    std::string reason_;
    std::string display_;
    std::filesystem::path home_;
    int server_ = 0;
    int bus_ = 0;
    int windowManager_ = 0;
    int trayHost_ = 0;
};

// Starts a program found on $PATH with its output thrown away (and, when given, the
// descriptor as its descriptor 3); its process, or 0 when it could not be started.
int spawn(std::vector<std::string> args, int descriptor3 = -1);

// A program of the build beside the running test ("nimbra_test_peer", say).
std::filesystem::path builtProgram(const std::string& name);

}  // namespace testsupport
