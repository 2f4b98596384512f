#include "support/x_session.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>

extern char** environ;

namespace testsupport {

int spawn(std::vector<std::string> args, int descriptor3)
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (descriptor3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, descriptor3, 3);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

namespace {

namespace fs = std::filesystem;

// Xvfb on a display of its choosing, which it writes to the pipe once it is listening.
pid_t spawnDisplayServer(int& readEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return 0;
    const pid_t pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, ends[1]);
    ::close(ends[1]);
    if (!pid) {
        ::close(ends[0]);
        return 0;
    }
    readEnd = ends[0];
    return pid;
}

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Polls a condition for up to the given time: processes start at their own pace.
template <class Condition>
bool waitFor(Condition condition, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (condition())
            return true;
        ::usleep(20 * 1000);
    }
    return condition();
}

bool rootHasProperty(xcb_connection_t* connection, xcb_window_t root, const char* name)
{
    auto* atomReply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!atomReply)
        return false;
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atomReply->atom, XCB_ATOM_ANY, 0, 1), nullptr);
    const bool present = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    std::free(atomReply);
    return present;
}

bool selectionOwned(xcb_connection_t* connection, const char* name)
{
    auto* atomReply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!atomReply)
        return false;
    auto* reply = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atomReply->atom), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    std::free(atomReply);
    return owned;
}

}  // namespace

XSession& XSession::shared(Tray tray)
{
    static std::unique_ptr<XSession> session;
    if (!session) {
        session.reset(new XSession);
        session->start(tray);
    }
    return *session;
}

std::optional<int> XSession::startServer()
{
    int readEnd = -1;
    server_ = spawnDisplayServer(readEnd);
    if (!server_)
        return std::nullopt;
    std::string answer;
    for (int waited = 0; waited < 10000 && answer.find('\n') == std::string::npos;) {
        pollfd ready{readEnd, POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n <= 0)
                break;  // the server went without naming a display
            answer.append(buffer, std::size_t(n));
        } else {
            waited += 100;
        }
    }
    ::close(readEnd);
    if (answer.find('\n') == std::string::npos)
        return std::nullopt;
    return std::atoi(answer.c_str());
}

std::optional<std::string> XSession::startBus()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, ends[1]);
    ::close(ends[1]);
    // The daemon prints its address once it listens, and closes the pipe if it fails.
    std::string address;
    char c = 0;
    while (bus_ && ::read(ends[0], &c, 1) == 1 && c != '\n')
        address.push_back(c);
    ::close(ends[0]);
    if (address.empty())
        return std::nullopt;
    return address;
}

void XSession::start(Tray tray)
{
    for (const char* program : {"Xvfb", "openbox", "dbus-daemon"}) {
        if (!onPath(program)) {
            reason_ = std::string(program) + " is not installed";
            return;
        }
    }
    if (tray == Tray::host && !onPath("trayer")) {
        reason_ = "trayer is not installed";
        return;
    }
    char folder[] = "/tmp/nimbra-xsession-XXXXXX";
    if (!::mkdtemp(folder)) {
        reason_ = "no temporary folder";
        return;
    }
    home_ = folder;
    fs::create_directories(home_ / "data" / "applications");
    fs::create_directories(home_ / "config");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");

    // The server picks a free display itself and names it once it listens: test programs
    // started together cannot end up on one display.
    const auto number = startServer();
    if (!number) {
        reason_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + std::to_string(*number);
    ::setenv("DISPLAY", display_.c_str(), 1);
    // After the display: the services the bus starts (the accessibility bus's launcher) find
    // the display in its environment and announce themselves on it.
    const auto bus = startBus();
    if (!bus) {
        reason_ = "dbus-daemon did not start";
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);

    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        reason_ = "cannot connect to Xvfb";
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    windowManager_ = spawn({"openbox", "--sm-disable"});
    const bool managed = windowManager_ && waitFor([&] { return rootHasProperty(connection, root, "_NET_SUPPORTING_WM_CHECK"); }, 10000);
    bool trayUp = true;
    if (managed && tray == Tray::host) {
        trayHost_ = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                           "--SetDockType", "true", "--transparent", "false", "--tint", "0x303030"});
        trayUp = trayHost_ && waitFor([&] { return selectionOwned(connection, "_NET_SYSTEM_TRAY_S0"); }, 10000);
    }
    xcb_disconnect(connection);
    if (!managed) {
        reason_ = "openbox did not start";
        return;
    }
    if (!trayUp) {
        reason_ = "trayer did not start";
        return;
    }
    available_ = true;
}

XSession::~XSession()
{
    stop(trayHost_);
    stop(windowManager_);
    stop(bus_);
    stop(server_);
    if (!home_.empty()) {
        std::error_code error;
        fs::remove_all(home_, error);
    }
}

fs::path XSession::applicationsFolder() const
{
    return home_ / "data" / "applications";
}

void XSession::installDesktopEntry(const std::string& id, const std::string& name, const fs::path& program)
{
    std::ofstream entry(applicationsFolder() / (id + ".desktop"));
    entry << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << program.string()
          << "\nStartupWMClass=" << id << "\nIcon=text-editor\n";
}

fs::path builtProgram(const std::string& name)
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path() / name;
}

}  // namespace testsupport
