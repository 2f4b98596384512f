#include "ewmh_workspace.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

#include "desktop_entries.h"
#include "linux_log.h"
#include "x11_connection.h"
#include "platform/lifetime_guard.h"

namespace platform::linux_desktop {
namespace {

// The address the program opens to ask for the accessibility permission, and the settings
// pages that stand for it on the Linux desktops (GNOME's, KDE's).
constexpr std::string_view accessibilitySettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr std::array<std::string_view, 3> accessibilitySettingsEntries{
    "gnome-universal-access-panel", "kcm_access", "org.kde.kaccess"};

constexpr int iconSide = 64;

std::optional<std::string> executableOf(Pid pid)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error)
        return target.filename().string();
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (comm && std::getline(comm, name) && !name.empty())
        return name;
    return std::nullopt;
}

bool processExists(Pid pid)
{
    return pid > 0 && std::filesystem::exists("/proc/" + std::to_string(pid));
}

}  // namespace

struct EwmhWorkspace::Impl {
    std::shared_ptr<X11Connection> connection;
    std::string ownBundleIdentifier;
    int listener = 0;
    std::optional<Pid> lastActivePid;
    // The last frontmost window as described: a window keeps its process and application, so
    // asking again for the same window needs only the one round trip for the active window.
    mutable std::optional<std::pair<xcb_window_t, RunningApplication>> described;
    std::map<int, std::function<void(const RunningApplication&)>> observers;
    int nextObserver = 1;
    // Watched by the subscriptions handed out, which may outlive the workspace.
    LifetimeGuard guard;

    xcb_atom_t atom(std::string_view name) const { return connection->atom(name); }

    std::optional<xcb_window_t> activeWindow() const
    {
        auto active = connection->cardinals(connection->root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (!active || active->empty() || (*active)[0] == XCB_WINDOW_NONE)
            return std::nullopt;
        return (*active)[0];
    }

    std::optional<Pid> pidOf(xcb_window_t window) const
    {
        auto pid = connection->cardinals(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (!pid || pid->empty() || (*pid)[0] == 0)
            return std::nullopt;
        return static_cast<Pid>((*pid)[0]);
    }

    std::vector<xcb_window_t> clientWindows() const
    {
        auto list = connection->cardinals(connection->root(), atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        return list ? std::vector<xcb_window_t>(list->begin(), list->end()) : std::vector<xcb_window_t>{};
    }

    // The window's class, its instance name and then its class name.
    std::vector<std::string> classOf(xcb_window_t window) const
    {
        auto wmClass = connection->text(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        if (!wmClass)
            return {};
        // Two NUL-terminated texts: the instance name, then the class name.
        std::vector<std::string> names{wmClass->substr(0, wmClass->find('\0'))};
        if (auto end = wmClass->find('\0'); end != std::string::npos)
            names.emplace_back(wmClass->c_str() + end + 1);
        return names;
    }

    // The desktop entry of a window: its application id first, then its class, then the
    // executable of its process.
    std::optional<DesktopEntry> entryOf(xcb_window_t window, const std::vector<std::string>& windowClass,
                                        const std::optional<std::string>& executable) const
    {
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        for (const char* property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
            if (auto id = connection->text(window, atom(property), utf8)) {
                if (auto entry = DesktopEntries::byId(*id))
                    return entry;
            }
        }
        for (const auto& name : windowClass) {
            if (auto entry = DesktopEntries::byWindowClass(name))
                return entry;
        }
        if (executable)
            return DesktopEntries::byWindowClass(*executable);
        return std::nullopt;
    }

    bool isNormalWindow(xcb_window_t window) const
    {
        auto types = connection->cardinals(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
        if (!types || types->empty())
            return true;  // a window without a type counts as a normal one
        return (*types)[0] == atom("_NET_WM_WINDOW_TYPE_NORMAL") || (*types)[0] == atom("_NET_WM_WINDOW_TYPE_DIALOG");
    }

    RunningApplication describe(xcb_window_t window, Pid pid) const
    {
        RunningApplication app;
        app.processIdentifier = pid;
        if (pid == ::getpid()) {
            app.bundleIdentifier = ownBundleIdentifier;
            app.localizedName = QCoreApplication::applicationName().toStdString();
            return app;
        }
        const auto windowClass = classOf(window);
        const auto executable = executableOf(pid);
        const auto entry = entryOf(window, windowClass, executable);
        if (entry) {
            app.bundleIdentifier = entry->id;
            app.localizedName = entry->name;
            app.icon = DesktopEntries::icon(*entry, iconSide);
            app.isTerminal = entry->isTerminal;
        } else {
            app.localizedName = executable;
        }
        // A terminal whose entry is not found, or does not say so, is known by its class.
        for (const auto& name : windowClass)
            app.isTerminal = app.isTerminal || DesktopEntries::isKnownTerminal(name);
        if (executable)
            app.isTerminal = app.isTerminal || DesktopEntries::isKnownTerminal(*executable);
        app.activationPolicy = isNormalWindow(window) ? ActivationPolicy::regular : ActivationPolicy::accessory;
        return app;
    }

    // The window to raise for a process: the last one the window manager lists for it.
    std::optional<xcb_window_t> windowOf(Pid pid) const
    {
        std::optional<xcb_window_t> found;
        for (xcb_window_t window : clientWindows()) {
            if (pidOf(window) == pid)
                found = window;
        }
        return found;
    }

    void activeWindowChanged()
    {
        const auto window = activeWindow();
        const auto pid = window ? pidOf(*window) : std::nullopt;
        if (!pid || pid == lastActivePid)
            return;
        lastActivePid = pid;
        RunningApplication app = describe(*window, *pid);
        app.window = *window;
        described.emplace(*window, app);
        std::vector<int> ids;
        for (const auto& [id, observer] : observers)
            ids.push_back(id);
        for (int id : ids) {
            if (auto it = observers.find(id); it != observers.end()) {
                auto observer = it->second;
                observer(app);
            }
        }
    }
};

EwmhWorkspace::EwmhWorkspace(std::shared_ptr<X11Connection> connection, std::string ownBundleIdentifier)
    : impl_(std::make_unique<Impl>())
{
    impl_->connection = std::move(connection);
    impl_->ownBundleIdentifier = std::move(ownBundleIdentifier);
    X11Connection& x = *impl_->connection;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Keep what the root already selects for this connection (the clipboard's and the
    // grabs' work without masks, so there is nothing else to keep).
    xcb_change_window_attributes(x.xcb(), x.root(), XCB_CW_EVENT_MASK, &mask);
    x.flush();
    if (auto window = impl_->activeWindow())
        impl_->lastActivePid = impl_->pidOf(*window);
    const xcb_atom_t activeAtom = x.atom("_NET_ACTIVE_WINDOW");
    impl_->listener = x.addListener([impl = impl_.get(), activeAtom, root = x.root()](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window == root && notify.atom == activeAtom) {
            impl->described.reset();
            impl->activeWindowChanged();
        }
    });
}

EwmhWorkspace::~EwmhWorkspace()
{
    impl_->guard.release();
    impl_->connection->removeListener(impl_->listener);
}

std::optional<RunningApplication> EwmhWorkspace::frontmostApplication() const
{
    const auto window = impl_->activeWindow();
    if (!window)
        return std::nullopt;
    if (impl_->described && impl_->described->first == *window)
        return impl_->described->second;
    const auto pid = impl_->pidOf(*window);
    if (!pid)
        return std::nullopt;
    RunningApplication app = impl_->describe(*window, *pid);
    app.window = *window;
    impl_->described.emplace(*window, std::move(app));
    return impl_->described->second;
}

std::vector<RunningApplication> EwmhWorkspace::runningApplications() const
{
    std::vector<RunningApplication> apps;
    const Pid own = ::getpid();
    bool ownListed = false;
    for (xcb_window_t window : impl_->clientWindows()) {
        const auto pid = impl_->pidOf(window);
        if (!pid)
            continue;
        auto listed = std::find_if(apps.begin(), apps.end(), [&](const auto& app) { return app.processIdentifier == *pid; });
        if (listed != apps.end()) {
            if (impl_->isNormalWindow(window))
                listed->activationPolicy = ActivationPolicy::regular;
            continue;
        }
        apps.push_back(impl_->describe(window, *pid));
        ownListed = ownListed || *pid == own;
    }
    if (!ownListed) {
        // The program itself lives in the tray without a managed window.
        RunningApplication self = impl_->describe(XCB_WINDOW_NONE, own);
        self.activationPolicy = ActivationPolicy::accessory;
        apps.insert(apps.begin(), std::move(self));
    }
    return apps;
}

bool EwmhWorkspace::activate(const RunningApplication& application)
{
    if (!processExists(application.processIdentifier))
        return false;
    // The window the user was in, while the application still shows it; else one of its own.
    std::optional<xcb_window_t> window;
    if (application.window) {
        const auto named = static_cast<xcb_window_t>(*application.window);
        const auto clients = impl_->clientWindows();
        if (std::find(clients.begin(), clients.end(), named) != clients.end()
            && impl_->pidOf(named) == application.processIdentifier)
            window = named;
    }
    if (!window)
        window = impl_->windowOf(application.processIdentifier);
    if (!window)
        return false;
    X11Connection& x = *impl_->connection;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = *window;
    message.type = x.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // the request comes from a pager-like tool: honour it
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.xcb(), 0, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    x.flush();
    return true;
}

Subscription EwmhWorkspace::observeActivations(std::function<void(const RunningApplication&)> observer)
{
    const int id = impl_->nextObserver++;
    impl_->observers.emplace(id, std::move(observer));
    return Subscription([watch = impl_->guard.watch(impl_.get()), id] {
        if (auto* impl = watch.lock())
            impl->observers.erase(id);
    });
}

std::optional<std::filesystem::path> EwmhWorkspace::urlForApplication(std::string_view bundleIdentifier) const
{
    auto entry = DesktopEntries::byId(bundleIdentifier);
    if (!entry || entry->file.empty())
        return std::nullopt;
    return entry->file;
}

std::optional<std::string> EwmhWorkspace::bundleIdentifierOfApplication(const std::filesystem::path& path) const
{
    if (auto entry = DesktopEntries::fromFile(path))
        return entry->id;
    return std::nullopt;
}

std::string EwmhWorkspace::displayName(const std::filesystem::path& path) const
{
    if (auto entry = DesktopEntries::fromFile(path))
        return entry->name;
    return path.filename().string();
}

std::optional<Image> EwmhWorkspace::iconForFile(const std::filesystem::path& path) const
{
    if (auto entry = DesktopEntries::fromFile(path))
        return DesktopEntries::icon(*entry, iconSide);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path.string()));
    if (auto icon = DesktopEntries::themeIcon(type.iconName().toStdString(), iconSide))
        return icon;
    return DesktopEntries::themeIcon(type.genericIconName().toStdString(), iconSide);
}

bool EwmhWorkspace::openURL(std::string_view url)
{
    if (url == accessibilitySettingsAddress) {
        for (std::string_view entry : accessibilitySettingsEntries) {
            if (DesktopEntries::launch(entry))
                return true;
        }
        qCInfo(lcDesktopFiles) << "this desktop offers no accessibility settings to open";
        return false;
    }
    return DesktopEntries::openAddress(url);
}

Pid EwmhWorkspace::ownProcessIdentifier() const
{
    return ::getpid();
}

std::optional<std::string> EwmhWorkspace::ownBundleIdentifier() const
{
    return impl_->ownBundleIdentifier;
}

std::optional<std::string> EwmhWorkspace::computerName() const
{
    // The pretty name the user gave the machine, else its host name.
    std::ifstream machineInfo("/etc/machine-info");
    for (std::string line; machineInfo && std::getline(machineInfo, line);) {
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (line.rfind(key, 0) == 0) {
            std::string value = line.substr(key.size());
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty())
                return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).toStdString();
        }
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !*host)
        return std::nullopt;
    return QString::fromUtf8(host).toStdString();
}

std::optional<EwmhWorkspace::WindowFrame> EwmhWorkspace::activeWindowFrame() const
{
    const auto window = impl_->activeWindow();
    if (!window)
        return std::nullopt;
    X11Connection& x = *impl_->connection;
    auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
        xcb_get_geometry_reply(x.xcb(), xcb_get_geometry(x.xcb(), *window), nullptr), &std::free);
    auto origin = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
        xcb_translate_coordinates_reply(x.xcb(), xcb_translate_coordinates(x.xcb(), *window, x.root(), 0, 0), nullptr),
        &std::free);
    x.dispatchPending();
    if (!geometry || !origin)
        return std::nullopt;
    return WindowFrame{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

}  // namespace platform::linux_desktop
