#pragma once

// The program's spine. The delegate makes every long-lived component when it is created,
// starts and wires them in one fixed order when the application has finished launching, and
// owns them until the process ends: the settings, the exclusion list and the hot-key
// registry included, of which the program has one each. It also holds the duties that sit
// between components: the status menu and its actions, the global shortcuts' actions, the
// paste-queue handlers and the suggestion flow.
//
// Every closure it installs on another object (callbacks, timers, shortcut handlers, the key
// interceptor's three closures) holds it weakly and does nothing once it is gone; the Tab
// test then answers false. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "logic/app_environment.h"
#include "logic/app_settings.h"
#include "logic/app_views.h"
#include "logic/clipboard_monitor.h"
#include "logic/exclusion_store.h"
#include "logic/field_context.h"
#include "logic/focus_watcher.h"
#include "logic/hot_key.h"
#include "logic/key_interceptor.h"
#include "logic/paste_actions.h"
#include "logic/paste_queue.h"
#include "logic/status_menu.h"
#include "logic/thumbnail_cache.h"
#include "platform/lifetime_guard.h"
#include "platform/subscription.h"
#include "ravix/cloud_sync.h"
#include "ravix/history_store.h"

namespace nimbra {

class AppDelegate final {
public:
    static constexpr double permissionPollInterval = 2.0;
    static constexpr double syncInterval = 60.0;
    // How soon a history that could not be written (a full disk) is written again.
    static constexpr double saveRetryInterval = 10.0;
    static constexpr std::size_t suggestionLimit = 3;
    static constexpr std::string_view accessibilitySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

    // Loads the history first, then makes the other components; starts nothing.
    explicit AppDelegate(AppEnvironment environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence: starts and wires everything, in its fixed order.
    void applicationDidFinishLaunching();

    // --- the status item and its menu ---
    // Something the menu shows has changed: the menu is built again when it next opens.
    void menuContentChanged();
    void updateStatusButton();
    // The menu is about to open: it is built afresh, complete, pictures included.
    void menuNeedsUpdate();
    // Runs the action of a menu entry, as a click on it does.
    void perform(const MenuEntry& entry);
    // Whether something the menu shows has changed since it was last built.
    bool menuIsStale() const { return menuIsStale_; }

    // --- the shortcuts ---
    void registerHotKeys();
    void queueHotKeyPressed();
    void historyHotKeyPressed();
    void historyPanelPicked(const ravix::ClipItem& clip, const std::optional<platform::RunningApplication>& app);

    // --- the suggestion flow ---
    void handleField(const std::optional<FieldContext>& field);
    void suggestionPicked(const ravix::ClipItem& clip);
    void suggestionClosed();
    void acceptSuggestion();
    bool shouldInterceptTab() const;

    // --- what it owns, for the settings window and the program's tests ---
    ravix::HistoryStore& store() { return *store_; }
    AppSettings& settings() { return settings_; }
    ExclusionStore& exclusions() { return exclusions_; }
    PasteQueue& pasteQueue() { return pasteQueue_; }
    // Whether the program still waits for the accessibility permission, by polling or by
    // the service's announcement.
    bool hasPermissionTimer() const { return permissionTimer_ != nullptr; }
    bool isWaitingForTrust() const { return permissionTimer_ || trustObservation_; }

private:
    // Made on first use: the launch starts it.
    ClipboardMonitor& monitor();
    void trustMayHaveChanged();
    void storeChanged();
    void retrySave();
    void syncStatusChanged();
    void exclusionsChanged();
    void settingsChanged();
    void focusChanged(const std::optional<FieldContext>& field);
    void markOwnPasteboardWrite();

    void pasteFromMenu(const MenuEntry& entry);
    void togglePasteQueue();
    void toggleSuggestions();
    void openAccessibility();
    void toggleExcludeApp(const MenuEntry& entry);
    void toggleLaunchAtLogin();
    void clearHistory();
    void checkForUpdates();
    void openSettings();

    void hideSuggestions();
    StatusMenu::Contents menuContents(ThumbnailCache::Decoding decoding);
    void rebuildMenu(ThumbnailCache::Decoding decoding);
    PasteFacilities pasteFacilities();
    void setupStatusItem();

    // A closure that runs the member on this delegate while it lives, and otherwise nothing.
    template <typename... Args>
    std::function<void(Args...)> weakly(void (AppDelegate::*member)(Args...));

    AppEnvironment env_;

    // The fields, in the order they are made; they go in the reverse order, so everything
    // that holds on to these three goes before them.
    AppSettings settings_;
    ExclusionStore exclusions_;
    HotKeyRegistry hotKeyRegistry_;
    std::shared_ptr<ravix::HistoryStore> store_;
    std::unique_ptr<ClipboardMonitor> monitor_;
    FocusWatcher focusWatcher_;
    KeyInterceptor keyInterceptor_;
    PasteQueue pasteQueue_;
    std::unique_ptr<StatusItem> statusItem_;
    std::vector<MenuEntry> statusMenu_;
    bool menuIsStale_ = false;
    ThumbnailCache menuThumbnails_;
    std::unique_ptr<SettingsWindow> settingsWindow_;
    std::unique_ptr<ravix::CloudSync> cloudSync_;
    std::unique_ptr<HistoryPanel> historyPanel_;
    std::unique_ptr<SuggestionPanel> suggestionPanel_;
    std::vector<std::unique_ptr<HotKey>> hotKeys_;
    std::shared_ptr<platform::Timer> permissionTimer_;
    std::shared_ptr<platform::WorkItem> saveRetry_;
    // The refusal of the cloud database the menu shows, if any.
    std::optional<platform::cloud::DatabaseRefusal> syncRefusal_;
    std::optional<platform::Subscription> trustObservation_;
    std::optional<FieldContext> currentField_;
    // The window in front when the status menu last opened.
    std::optional<platform::RunningApplication> menuTarget_;
    std::optional<platform::AXElement> dismissedElement_;

    // Absent unless the information file configures updates; started at launch.
    platform::Updater* updaterController_ = nullptr;
    // What the installed closures watch; it goes first, with the delegate.
    platform::LifetimeGuard guard_;
};

}  // namespace nimbra
