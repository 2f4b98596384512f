#include "logic/app_environment.h"

#include <utility>

#include "logic/app_delegate.h"

namespace nimbra {

AppEnvironment makeAppEnvironment(platform::Desktop& desktop, ProgramParts parts)
{
    return AppEnvironment{
        .scheduler = desktop.scheduler(),
        .pasteboard = desktop.pasteboard(),
        .workspace = desktop.workspace(),
        .accessibility = desktop.accessibility(),
        .keyEvents = desktop.keyEvents(),
        .hotKeys = desktop.hotKeys(),
        .localKeyMonitor = desktop.localKeyMonitor(),
        .screens = desktop.screens(),
        .loginItems = desktop.loginItems(),
        .sound = desktop.sound(),
        .bundleInfo = desktop.bundleInfo(),
        .updater = desktop.updater(),
        .defaults = parts.defaults ? std::move(parts.defaults) : desktop.userDefaults().standard(),
        .imageCoder = parts.imageCoder,
        .views = parts.views,
        .dataHome = std::move(parts.dataHome),
        .makeCloudSync = std::move(parts.makeCloudSync),
    };
}

void quit(platform::Desktop& desktop, std::unique_ptr<AppDelegate>& delegate)
{
    desktop.shutdown();
    delegate.reset();
}

}  // namespace nimbra
