#pragma once

// The workspace of the simulated desktop.

#include "desktop_state.h"
#include "platform/workspace.h"

namespace platform::sim {

class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(DesktopState& desktop) : desktop_(desktop) {}

    std::optional<RunningApplication> frontmostApplication() const override;
    std::vector<RunningApplication> runningApplications() const override;
    bool activate(const RunningApplication& application) override;
    Subscription observeActivations(std::function<void(const RunningApplication&)> observer) override;
    std::optional<std::filesystem::path> urlForApplication(std::string_view bundleIdentifier) const override;
    std::optional<std::string> bundleIdentifierOfApplication(const std::filesystem::path& path) const override;
    std::string displayName(const std::filesystem::path& path) const override;
    std::optional<Image> iconForFile(const std::filesystem::path& path) const override;
    bool openURL(std::string_view url) override;
    Pid ownProcessIdentifier() const override { return desktop_.ownPid; }
    std::optional<std::string> ownBundleIdentifier() const override;
    std::optional<std::string> computerName() const override { return desktop_.computerName; }

private:
    const InstalledApp* installedAt(const std::filesystem::path& path) const;

    DesktopState& desktop_;
};

}  // namespace platform::sim
