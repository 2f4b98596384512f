#pragma once

// The workspace on an EWMH desktop: the frontmost application is the process of the active
// window (_NET_ACTIVE_WINDOW and _NET_WM_PID), running applications are the processes of the
// managed windows (_NET_CLIENT_LIST), activation asks the window manager for the window.
// An application's identity is its desktop entry, found from the window's application id,
// its WM_CLASS or its executable's name. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/workspace.h"

namespace platform::linux_desktop {

class X11Connection;

class EwmhWorkspace final : public Workspace {
public:
    EwmhWorkspace(std::shared_ptr<X11Connection> connection, std::string ownBundleIdentifier);
    ~EwmhWorkspace() override;
    EwmhWorkspace(const EwmhWorkspace&) = delete;
    EwmhWorkspace& operator=(const EwmhWorkspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::vector<RunningApplication> runningApplications() const override;
    bool activate(const RunningApplication& application) override;
    [[nodiscard]] Subscription observeActivations(std::function<void(const RunningApplication&)> observer) override;
    std::optional<std::filesystem::path> urlForApplication(std::string_view bundleIdentifier) const override;
    std::optional<std::string> bundleIdentifierOfApplication(const std::filesystem::path& path) const override;
    std::string displayName(const std::filesystem::path& path) const override;
    std::optional<Image> iconForFile(const std::filesystem::path& path) const override;
    bool openURL(std::string_view url) override;
    Pid ownProcessIdentifier() const override;
    std::optional<std::string> ownBundleIdentifier() const override;
    std::optional<std::string> computerName() const override;

    // The active window's frame in accessibility coordinates, when there is one.
    struct WindowFrame {
        int x, y, width, height;
    };
    std::optional<WindowFrame> activeWindowFrame() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
