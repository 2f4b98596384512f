// The program's entry point: one instance per session, the Linux desktop as the backend, the
// delegate with the toolkit's views, then the main loop.

#include <malloc.h>

#include <iostream>
#include <memory>
#include <optional>
#include <variant>

#include <QApplication>

#include "logic/app_delegate.h"
#include "logic/app_settings.h"
#include "logic/exclusion_store.h"
#include "platform/files/instance_lock.h"
#include "platform/files/private_files.h"
#include "platform/files/xdg_dirs.h"
#include "platform/linux/linux_desktop.h"
#include "platform/qt/logging_categories.h"
#include "platform/qt/toolkit_image_coder.h"
#include "logic/cloud_start.h"
#include "ravix/history_store.h"
#include "strings.h"
#include "tray/tray_status_item.h"
#include "ui/qt_app_views.h"
#include "ui/style.h"
#include "ui/toolkit_texts.h"

namespace {

using platform::files::InstanceLock;
using platform::linux_desktop::LinuxDesktop;

// Keeps a second start over the same data folder from recording the clipboard a second time.
std::optional<InstanceLock> lockDataFolder(const std::filesystem::path& folder)
{
    (void)platform::files::PrivateFiles::createFolder(folder);
    const std::filesystem::path file = InstanceLock::fileFor(folder);
    std::optional<InstanceLock> lock;
    if (auto failure = InstanceLock::acquire(file, lock)) {
        if (*failure == InstanceLock::Failure::heldElsewhere)
            std::cerr << nimbra::strings::alreadyRunning << '\n';
        else
            std::cerr << nimbra::strings::lockUnavailable << file.string() << '\n';
    }
    return lock;
}

}  // namespace

int main(int argc, char** argv)
{
    // Copied images pass through buffers of tens of megabytes. Left to itself, the allocator
    // raises its bar for mapping large blocks once the first is freed and then keeps the later
    // ones after they are freed; a fixed bar gives every such block back to the system.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const auto dataHome = platform::files::XdgDirs::dataHome();
    if (!dataHome) {
        std::cerr << nimbra::strings::noDataFolder << '\n';
        return 1;
    }
    // Lines of the core and the cloud reach the toolkit's logging from the first one on.
    platform::routeLogToLoggingCategories();
    const auto lock = lockDataFolder(ravix::HistoryStore::defaultFolder(*dataHome));
    if (!lock)
        return 1;

    if (auto error = LinuxDesktop::prepareEnvironment()) {
        std::cerr << nimbra::strings::needsX11Session << error->detail << '\n';
        return 1;
    }
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    // Windows and alerts without a title of their own show the program's name.
    QApplication::setApplicationName(nimbra::qt(nimbra::strings::applicationName));
    nimbra::ToolkitTexts::install(application);
    // Made before the desktop, so it outlives the background work the desktop drains: that
    // work decodes and encodes images through it.
    const platform::ToolkitImageCoder imageCoder;
    auto made = LinuxDesktop::make({
        .updateTitle = std::string(nimbra::strings::updateTitle),
        .updateNewerVersion = std::string(nimbra::strings::updateNewerVersion),
        .updateUpToDate = std::string(nimbra::strings::updateUpToDate),
        .updateFailed = std::string(nimbra::strings::updateFailed),
        .accessibilityPromptTitle = std::string(nimbra::strings::accessibilityPromptTitle),
        .accessibilityPromptMessage = std::string(nimbra::strings::accessibilityPromptMessage),
    });
    if (auto* error = std::get_if<platform::linux_desktop::DesktopError>(&made)) {
        std::cerr << nimbra::strings::needsX11Session << error->detail << '\n';
        return 1;
    }
    auto desktop = std::move(std::get<std::unique_ptr<LinuxDesktop>>(made));

    auto defaults = desktop->userDefaults().standard();
    nimbra::AppSettings::provideShared(
        [defaults, &desktop] { return std::make_unique<nimbra::AppSettings>(defaults, desktop->loginItems()); });
    nimbra::ExclusionStore::provideShared([defaults] { return std::make_unique<nimbra::ExclusionStore>(defaults); });

    nimbra::QtAppViews views({desktop->scheduler(), desktop->screens(), desktop->workspace(), desktop->localKeyMonitor(),
                              desktop->sound(), imageCoder},
                             [](nimbra::AppViews::StatusItemHandlers handlers) {
                                 return std::make_unique<nimbra::TrayStatusItem>(std::move(handlers));
                             });
    // The history is loaded before anything else is made; it lives as long as the loop runs.
    auto delegate = std::make_unique<nimbra::AppDelegate>(nimbra::AppEnvironment{
        .scheduler = desktop->scheduler(),
        .pasteboard = desktop->pasteboard(),
        .workspace = desktop->workspace(),
        .accessibility = desktop->accessibility(),
        .keyEvents = desktop->keyEvents(),
        .hotKeys = desktop->hotKeys(),
        .localKeyMonitor = desktop->localKeyMonitor(),
        .screens = desktop->screens(),
        .sound = desktop->sound(),
        .bundleInfo = desktop->bundleInfo(),
        .updater = desktop->updater(),
        .imageCoder = imageCoder,
        .views = views,
        .dataHome = *dataHome,
        .makeCloudSync = nimbra::CloudStart::makeCloudSync,
    });
    delegate->applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // Work still running in the background (an image being captured, a sync's database call)
    // ends before anything it uses goes; work not yet started is dropped.
    desktop->shutdown();
    delegate.reset();
    return status;
}
