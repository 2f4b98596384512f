#pragma once

// The real desktop on X11: one implementation of every platform facility, for the program
// a user runs.
//
// Use: call LinuxDesktop::prepareEnvironment() before the QApplication exists (it makes Qt
// use its X11 platform, and answers why that cannot work when there is no X11 display: a
// Wayland session without XWayland, say), create the QApplication, then make().
// Main thread only; the desktop must die before the QApplication.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/desktop.h"

#ifndef NIMBRA_VERSION_TEXT
#define NIMBRA_VERSION_TEXT "0.0"
#endif

namespace platform::linux_desktop {

// How the updater gets the feed's bytes: hands them to done, or nothing when the fetch failed.
using UpdateFeedFetch =
    std::function<void(const std::string& address, std::function<void(std::optional<std::string> body)> done)>;

// Why the desktop cannot be had: there is no X11 session to run on. The detail is the
// system's own word on it, for the terminal after the program's message.
struct DesktopError {
    std::string detail;
};

class LinuxDesktop final : public Desktop {
public:
    struct Options {
        // The program's identity: its desktop entry's id, the name of its settings file.
        std::string bundleIdentifier = "app.nimbra.Nimbra";
        std::string displayName = "Nimbra";
        // The information file; by default the one installed beside the program.
        std::optional<std::filesystem::path> informationFile;
        // The settings folder; by default "nimbra" under the XDG config home.
        std::optional<std::filesystem::path> settingsFolder;
        // The autostart folder; by default "autostart" under the XDG config home.
        std::optional<std::filesystem::path> autostartFolder;
        // The running version, which the updater compares with the feed's.
        std::string version = NIMBRA_VERSION_TEXT;
        // The updater's messages to the user (the program's own texts).
        std::string updateTitle = "Software update";
        std::string updateNewerVersion = "A newer version is available: %1\n%2";  // version, address
        std::string updateUpToDate = "This is the newest version.";
        std::string updateFailed = "The update information could not be checked.";
        // The feed's transport (over https by default) and the wait before the first check
        // after the updater starts; tests hand the feed in at once.
        UpdateFeedFetch fetchUpdateFeedForTesting;
        std::chrono::milliseconds firstUpdateCheckDelay = std::chrono::minutes(1);
        // The accessibility prompt: shown when the program turns the accessibility bus on,
        // naming the applications that must be restarted to show their fields.
        std::string accessibilityPromptTitle = "Accessibility";
        std::string accessibilityPromptMessage =
            "Accessibility has been turned on. Restart the applications that were already running.";
    };

    // Before the QApplication: chooses Qt's X11 platform; an error when no X11 display can
    // be opened.
    static std::optional<DesktopError> prepareEnvironment();

    static std::variant<std::unique_ptr<LinuxDesktop>, DesktopError> make(Options options);
    static std::variant<std::unique_ptr<LinuxDesktop>, DesktopError> make() { return make(Options{}); }

    // The information file's default place: "nimbra-info.plist" beside the executable (a
    // build tree), else "../share/nimbra/nimbra-info.plist" from it (an installation).
    static std::optional<std::filesystem::path> defaultInformationFile();

    ~LinuxDesktop() override;
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    Scheduler& scheduler() override;
    Pasteboard& pasteboard() override;
    Workspace& workspace() override;
    Accessibility& accessibility() override;
    KeyEvents& keyEvents() override;
    HotKeys& hotKeys() override;
    LocalKeyMonitor& localKeyMonitor() override;
    Screens& screens() override;
    LoginItems& loginItems() override;
    Sound& sound() override;
    BundleInfo& bundleInfo() override;
    UserDefaultsSuites& userDefaults() override;
    // Absent unless the information file configures updates (an https:// feed address and
    // a public key).
    Updater* updater() override;

    // For quitting, once the main loop has ended and before anything that background work
    // uses is destroyed: waits for the work running in the background (an image being
    // decoded, a database call), drops what has not started, and runs none asked for later.
    // Destroying the desktop does the same.
    void shutdown() override;

    // Waits until the X server has handled every request sent so far and takes in the
    // events it answered with (tests).
    void syncForTesting();
    // How many times the scheduler's timers and delayed work have fired so far (tests: that
    // nothing woke the program between two moments).
    std::uint64_t timerFiringsForTesting() const;

private:
    struct Impl;
    explicit LinuxDesktop(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
