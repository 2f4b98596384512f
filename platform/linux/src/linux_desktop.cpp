#include "platform/linux/linux_desktop.h"

#include <cstdlib>

#include <QGuiApplication>

#include "atspi_accessibility.h"
#include "ewmh_workspace.h"
#include "platform/files/file_user_defaults_suites.h"
#include "platform/files/xdg_dirs.h"
#include "qt_local_key_monitor.h"
#include "qt_pasteboard.h"
#include "qt_scheduler.h"
#include "qt_screens.h"
#include "signed_feed_updater.h"
#include "small_facilities.h"
#include "x11_connection.h"
#include "x11_hot_keys.h"
#include "x11_key_events.h"
#include "xdg_login_items.h"

namespace platform::linux_desktop {
namespace {

std::filesystem::path ownExecutable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace

struct LinuxDesktop::Impl {
    std::shared_ptr<X11Connection> connection;
    QtScheduler scheduler;
    std::unique_ptr<QtPasteboard> pasteboard;
    std::unique_ptr<EwmhWorkspace> workspace;
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<X11KeyEvents> keyEvents;
    std::unique_ptr<X11HotKeys> hotKeys;
    std::unique_ptr<QtLocalKeyMonitor> localKeyMonitor;
    std::unique_ptr<QtScreens> screens;
    std::unique_ptr<XdgLoginItems> loginItems;
    QtSound sound;
    std::unique_ptr<PlistBundleInfo> bundleInfo;
    std::unique_ptr<platform::files::FileUserDefaultsSuites> userDefaults;
    std::unique_ptr<SignedFeedUpdater> updater;
};

std::optional<DesktopError> LinuxDesktop::prepareEnvironment()
{
    std::string error;
    if (!X11Connection::canOpen(error))
        return DesktopError{error};
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return std::nullopt;
}

std::optional<std::filesystem::path> LinuxDesktop::defaultInformationFile()
{
    const auto executable = ownExecutable();
    if (executable.empty())
        return std::nullopt;
    const auto folder = executable.parent_path();
    for (const auto& candidate : {folder / "nimbra-info.plist", folder / ".." / "share" / "nimbra" / "nimbra-info.plist"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

std::variant<std::unique_ptr<LinuxDesktop>, DesktopError> LinuxDesktop::make(Options options)
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return DesktopError{"Qt does not run on X11 here (platform \""
                            + (qGuiApp ? QGuiApplication::platformName().toStdString() : std::string("none"))
                            + "\")"};
    std::string error;
    auto connection = X11Connection::open(error);
    if (!connection)
        return DesktopError{error};

    auto impl = std::make_unique<Impl>();
    impl->connection = connection;
    impl->pasteboard = std::make_unique<QtPasteboard>(connection, impl->scheduler);
    impl->workspace = std::make_unique<EwmhWorkspace>(connection, options.bundleIdentifier);
    impl->accessibility = std::make_unique<AtspiAccessibility>(
        AtspiAccessibility::PromptTexts{options.accessibilityPromptTitle, options.accessibilityPromptMessage});
    impl->keyEvents = std::make_unique<X11KeyEvents>(connection);
    impl->hotKeys = std::make_unique<X11HotKeys>(connection);
    impl->localKeyMonitor = std::make_unique<QtLocalKeyMonitor>(connection);
    impl->screens = std::make_unique<QtScreens>([workspace = impl->workspace.get()]() -> std::optional<Point> {
        auto frame = workspace->activeWindowFrame();
        if (!frame)
            return std::nullopt;
        return Point{frame->x + frame->width / 2.0, frame->y + frame->height / 2.0};
    });
    const auto configHome = platform::files::XdgDirs::configHome();
    auto autostart = options.autostartFolder;
    if (!autostart && configHome)
        autostart = *configHome / "autostart";
    impl->loginItems = std::make_unique<XdgLoginItems>(autostart, options.bundleIdentifier, options.displayName,
                                                       ownExecutable());
    impl->bundleInfo = std::make_unique<PlistBundleInfo>(options.informationFile ? options.informationFile
                                                                                 : defaultInformationFile());
    auto settingsFolder = options.settingsFolder ? options.settingsFolder
                                                 : platform::files::FileUserDefaultsSuites::userFolder();
    impl->userDefaults =
        std::make_unique<platform::files::FileUserDefaultsSuites>(settingsFolder, options.bundleIdentifier);
    impl->updater = SignedFeedUpdater::makeIfConfigured(
        *impl->bundleInfo, options.version,
        UpdaterTexts{options.updateTitle, options.updateNewerVersion, options.updateUpToDate, options.updateFailed},
        std::move(options.fetchUpdateFeedForTesting), options.firstUpdateCheckDelay);
    return std::unique_ptr<LinuxDesktop>(new LinuxDesktop(std::move(impl)));
}

LinuxDesktop::LinuxDesktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LinuxDesktop::~LinuxDesktop()
{
    // Before any facility goes: background work may still be using one.
    shutdown();
}

void LinuxDesktop::shutdown()
{
    impl_->scheduler.drain();
}

Scheduler& LinuxDesktop::scheduler() { return impl_->scheduler; }
Pasteboard& LinuxDesktop::pasteboard() { return *impl_->pasteboard; }
Workspace& LinuxDesktop::workspace() { return *impl_->workspace; }
Accessibility& LinuxDesktop::accessibility() { return *impl_->accessibility; }
KeyEvents& LinuxDesktop::keyEvents() { return *impl_->keyEvents; }
HotKeys& LinuxDesktop::hotKeys() { return *impl_->hotKeys; }
LocalKeyMonitor& LinuxDesktop::localKeyMonitor() { return *impl_->localKeyMonitor; }
Screens& LinuxDesktop::screens() { return *impl_->screens; }
LoginItems& LinuxDesktop::loginItems() { return *impl_->loginItems; }
Sound& LinuxDesktop::sound() { return impl_->sound; }
BundleInfo& LinuxDesktop::bundleInfo() { return *impl_->bundleInfo; }
UserDefaultsSuites& LinuxDesktop::userDefaults() { return *impl_->userDefaults; }
Updater* LinuxDesktop::updater() { return impl_->updater.get(); }

std::uint64_t LinuxDesktop::timerFiringsForTesting() const { return impl_->scheduler.timerFirings(); }

void LinuxDesktop::syncForTesting()
{
    impl_->connection->sync();
}

}  // namespace platform::linux_desktop
