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
#include "platform/linux/status_tray.h"
#include "platform/qt/logging_categories.h"
#include "platform/qt/toolkit_image_coder.h"
#include "logic/cloud_start.h"
#include "ravix/history_store.h"
#include "strings.h"
#include "ui/qt_app_views.h"

namespace {

using platform::files::InstanceLock;
using platform::linux_desktop::LinuxDesktop;
using platform::linux_desktop::StatusTray;
using platform::linux_desktop::TrayEntry;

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

// The delegate's status item drawn by the desktop's tray. A tray icon has no title, so the
// queue count goes to the tray's badge.
class TrayStatusItem final : public nimbra::StatusItem {
public:
    explicit TrayStatusItem(nimbra::AppViews::StatusItemHandlers handlers) : handlers_(std::move(handlers))
    {
        tray_.onMenuAboutToShow = [this] { handlers_.menuNeedsUpdate(); };
        tray_.setStatus(std::nullopt, std::string(nimbra::strings::statusIconDescription));
        tray_.show();
    }

    void setMenu(const std::vector<nimbra::MenuEntry>& entries) override
    {
        std::vector<TrayEntry> drawn;
        for (const nimbra::MenuEntry& entry : entries)
            drawn.push_back(entry.isSeparator ? TrayEntry::separator() : trayEntry(entry));
        tray_.setEntries(std::move(drawn));
    }

    void setButton(const nimbra::StatusButton& button) override
    {
        const auto* symbol = std::get_if<nimbra::MenuSymbol>(&button.image);
        const std::string toolTip = symbol && symbol->accessibilityDescription
                                        ? *symbol->accessibilityDescription + button.title
                                        : button.title;
        std::optional<int> count;
        if (!button.title.empty())
            count = std::stoi(button.title);
        tray_.setStatus(count, toolTip);
    }

private:
    TrayEntry trayEntry(const nimbra::MenuEntry& entry)
    {
        TrayEntry drawn;
        drawn.title = entry.title;
        drawn.enabled = entry.enabled;
        if (entry.state != nimbra::MenuItemState::none)
            drawn.checked = entry.state == nimbra::MenuItemState::on;
        if (entry.keyEquivalent)
            drawn.key = entry.keyModifiers == nimbra::KeyModifiers::bare ? *entry.keyEquivalent
                                                                         : "Ctrl+" + *entry.keyEquivalent;
        if (const auto* picture = std::get_if<nimbra::MenuPicture>(&entry.image))
            drawn.image = picture->image;
        drawn.toolTip = entry.toolTip.value_or("");
        drawn.onTrigger = [this, entry] { handlers_.perform(entry); };
        return drawn;
    }

    nimbra::AppViews::StatusItemHandlers handlers_;
    StatusTray tray_;
};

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
        std::cerr << error->message << '\n';
        return 1;
    }
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    // Made before the desktop, so it outlives the background work the desktop drains: that
    // work decodes and encodes images through it.
    const platform::ToolkitImageCoder imageCoder;
    auto made = LinuxDesktop::make({
        .accessibilityPromptTitle = std::string(nimbra::strings::accessibilityPromptTitle),
        .accessibilityPromptMessage = std::string(nimbra::strings::accessibilityPromptMessage),
    });
    if (auto* error = std::get_if<platform::linux_desktop::DesktopError>(&made)) {
        std::cerr << error->message << '\n';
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
                                 return std::make_unique<TrayStatusItem>(std::move(handlers));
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
