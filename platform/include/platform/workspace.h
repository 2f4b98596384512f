#pragma once

// The desktop's applications: which one is frontmost, which are running, activation of one
// and the notification that another became active; where an installed application lives,
// how files are named and drawn, opening an address; this process's own identity and the
// computer's name.
// Notifications arrive on the main loop.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "platform/running_application.h"
#include "platform/subscription.h"

namespace platform {

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // In launch order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;

    // Asks for the application to come to the front: the window the snapshot names while it
    // is still open, else a window of the application. True when the request was accepted;
    // the switch itself, and its notification, follow on the main loop. False when the
    // application has quit or may not become active.
    virtual bool activate(const RunningApplication& application) = 0;

    // Runs the observer, on the main loop, each time another application becomes active.
    [[nodiscard]] virtual Subscription observeActivations(
        std::function<void(const RunningApplication&)> observer) = 0;

    // Where the application with this bundle identifier is installed.
    virtual std::optional<std::filesystem::path> urlForApplication(std::string_view bundleIdentifier) const = 0;
    // The bundle identifier of the application at a path (one the user picked in a file
    // chooser, say); absent when the path holds no application or one without an identifier.
    virtual std::optional<std::string> bundleIdentifierOfApplication(const std::filesystem::path& path) const = 0;
    // The name the file browser shows for a file or application bundle.
    virtual std::string displayName(const std::filesystem::path& path) const = 0;
    virtual std::optional<Image> iconForFile(const std::filesystem::path& path) const = 0;
    // Opens an address (a settings page, a web page) with whatever handles it. False when
    // nothing does.
    virtual bool openURL(std::string_view url) = 0;

    virtual Pid ownProcessIdentifier() const = 0;
    virtual std::optional<std::string> ownBundleIdentifier() const = 0;
    // The name the user gave this computer, which clips copied here carry; absent when it
    // has none.
    virtual std::optional<std::string> computerName() const = 0;
};

}  // namespace platform
