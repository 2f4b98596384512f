// The program's entry point: one instance per data folder, the Linux desktop as the backend,
// the delegate with the toolkit's views and the tray, then the main loop.

#include <malloc.h>

#include <iostream>
#include <memory>
#include <variant>

#include <QApplication>

#include "logic/app_delegate.h"
#include "logic/app_environment.h"
#include "logic/cloud_start.h"
#include "logic/data_folder_lock.h"
#include "platform/files/xdg_dirs.h"
#include "platform/linux/linux_desktop.h"
#include "platform/qt/logging_categories.h"
#include "platform/qt/toolkit_image_coder.h"
#include "strings.h"
#include "ui/qt_app_views.h"
#include "ui/style.h"
#include "ui/toolkit_texts.h"
#include "ui/tray_status_item.h"

using platform::linux_desktop::LinuxDesktop;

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
    const auto lock = nimbra::lockDataFolder(*dataHome, std::cerr);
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

    auto views = std::make_unique<nimbra::QtAppViews>(*desktop, imageCoder, nimbra::TrayStatusItem::make);
    // The history is loaded before anything else is made; it lives as long as the loop runs.
    auto delegate = std::make_unique<nimbra::AppDelegate>(nimbra::makeAppEnvironment(
        *desktop, {.imageCoder = imageCoder, .views = *views, .dataHome = *dataHome,
                   .makeCloudSync = nimbra::CloudStart::makeCloudSync}));
    delegate->applicationDidFinishLaunching();
    const int status = QApplication::exec();
    // Background work ends first, then the delegate with all it owns, then the views it
    // drew with, then the desktop; the image coder and the application last of all.
    nimbra::quit(*desktop, delegate);
    views.reset();
    desktop.reset();
    return status;
}
