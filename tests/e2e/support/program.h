#pragma once

// The whole program over a simulated desktop: the delegate with the real views offscreen,
// its settings in a file of the test's own, its history in its own data home, and the cloud
// database in a folder that a second device may share. The tray is played by a recorder
// that keeps what it was asked to draw, so a test reads the menu as the user would see it
// and chooses entries from it. Plays the user through the desktop.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logic/app_delegate.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/key_codes.h"
#include "platform/qt/toolkit_image_coder.h"
#include "platform/sim/sim_desktop.h"
#include "ui/qt_app_views.h"

namespace nimbra::e2e {

// What the tray was last given to draw.
class RecordingStatusItem final : public StatusItem {
public:
    explicit RecordingStatusItem(AppViews::StatusItemHandlers handlers) : handlers(std::move(handlers)) {}
    void setMenu(const std::vector<MenuEntry>& entries) override { menu = entries; }
    void setButton(const StatusButton& shown) override { button = shown; }

    AppViews::StatusItemHandlers handlers;
    std::vector<MenuEntry> menu;
    StatusButton button;
};

class Program final {
public:
    struct Options {
        std::filesystem::path dataHome;
        std::filesystem::path cloudFolder;
        bool trusted = true;
        // Where the settings live; by default "settings.plist" in the data home.
        std::filesystem::path settingsFile;
    };

    // Makes the delegate (the history is loaded) but does not launch it.
    Program(platform::sim::SimDesktop& desktop, Options options);
    ~Program();

    void launch() { delegate().applicationDidFinishLaunching(); }
    AppDelegate& delegate() { return *delegate_; }

    // The user clicks the status icon: the menu is rebuilt and shown.
    std::vector<MenuEntry> openMenu();
    std::vector<std::string> menuTitles();
    // Opens the menu and chooses the first entry whose title begins with the text.
    void choose(std::string_view titleStart);
    const StatusButton& statusButton() const { return statusItem_->button; }

    std::vector<std::string> historyTexts();

private:
    platform::sim::SimDesktop& desktop_;
    platform::ToolkitImageCoder imageCoder_;
    std::unique_ptr<QtAppViews> views_;
    RecordingStatusItem* statusItem_ = nullptr;
    std::unique_ptr<AppDelegate> delegate_;
};

// The previews on the suggestion strip while it is on screen; empty otherwise.
std::vector<std::string> shownSuggestions();
bool historyPanelIsShown();
// Windows on screen other than the two panels: the settings window.
int settingsWindowsShown();
// The user clicks the strip's close button.
void closeStrip();

// An application with text fields, as a user sees it.
struct Editor {
    platform::sim::SimApp app;
    platform::sim::SimElement field;
};

// The user types the text into the focused field, selects it all and copies it.
void copyText(platform::sim::SimDesktop& desktop, const Editor& editor, std::string_view text);

}  // namespace nimbra::e2e
