#include "sim_workspace.h"

namespace platform::sim {

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const
{
    if (!desktop_.frontmost)
        return std::nullopt;
    if (AppState* app = desktop_.app(*desktop_.frontmost))
        return app->snapshot();
    return std::nullopt;
}

std::vector<RunningApplication> SimWorkspace::runningApplications() const
{
    std::vector<RunningApplication> running;
    for (const auto& app : desktop_.apps)
        running.push_back(app->snapshot());
    return running;
}

bool SimWorkspace::activate(const RunningApplication& application)
{
    const Pid pid = application.processIdentifier;
    if (!desktop_.canBecomeActive(pid))
        return false;
    // The switch happens once the main loop is free, as the window server answers later.
    desktop_.scheduler.post([weak = desktop_.watch(), pid] {
        if (auto desktop = weak.lock())
            desktop->activateNow(pid);
    });
    return true;
}

Subscription SimWorkspace::observeActivations(std::function<void(const RunningApplication&)> observer)
{
    const auto handle = desktop_.nextHandle++;
    desktop_.activationObservers.emplace(handle, std::move(observer));
    return Subscription([weak = desktop_.watch(), handle] {
        if (auto desktop = weak.lock())
            desktop->activationObservers.erase(handle);
    });
}

std::optional<std::filesystem::path> SimWorkspace::urlForApplication(std::string_view bundleIdentifier) const
{
    auto it = desktop_.installed.find(bundleIdentifier);
    if (it == desktop_.installed.end())
        return std::nullopt;
    return it->second.path;
}

std::optional<std::string> SimWorkspace::bundleIdentifierOfApplication(const std::filesystem::path& path) const
{
    for (const auto& [bundleIdentifier, installed] : desktop_.installed) {
        if (installed.path == path)
            return bundleIdentifier;
    }
    return std::nullopt;
}

const InstalledApp* SimWorkspace::installedAt(const std::filesystem::path& path) const
{
    for (const auto& [bundleIdentifier, installed] : desktop_.installed) {
        if (installed.path == path)
            return &installed;
    }
    return nullptr;
}

std::string SimWorkspace::displayName(const std::filesystem::path& path) const
{
    if (const InstalledApp* installed = installedAt(path))
        return installed->displayName;
    return path.filename().string();
}

std::optional<Image> SimWorkspace::iconForFile(const std::filesystem::path& path) const
{
    if (const InstalledApp* installed = installedAt(path))
        return installed->icon;
    return std::nullopt;
}

bool SimWorkspace::openURL(std::string_view url)
{
    if (url.empty())
        return false;
    desktop_.openedURLs.emplace_back(url);
    return true;
}

std::optional<std::string> SimWorkspace::ownBundleIdentifier() const
{
    if (AppState* own = desktop_.app(desktop_.ownPid))
        return own->bundleIdentifier;
    return std::nullopt;
}

}  // namespace platform::sim
