#pragma once

// The application's settings: whether suggestions are offered, the three global shortcuts,
// whether a shortcut is being recorded, and launch at login with the message of its last
// change. The first four live in the standard user defaults, read once at creation and
// written on every assignment; launch at login mirrors the login-item service. The program
// has one, which the delegate owns and hands to the views that change it. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logic/shortcut.h"
#include "platform/login_items.h"
#include "platform/observers.h"
#include "platform/subscription.h"
#include "platform/user_defaults.h"

namespace nimbra {

inline constexpr std::string_view suggestionsEnabledKey = "suggestionsEnabled";

enum class ShortcutRole { history, accept, queue };

class AppSettings final {
public:
    // Reads the stored values (a missing or unreadable one gives its default) and the
    // login item's status. Writes nothing and fires nothing.
    AppSettings(std::shared_ptr<platform::UserDefaults> defaults, platform::LoginItems& loginItems);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    bool suggestionsEnabled() const { return suggestionsEnabled_; }
    const Shortcut& historyShortcut() const { return historyShortcut_; }
    const Shortcut& acceptShortcut() const { return acceptShortcut_; }
    const Shortcut& queueShortcut() const { return queueShortcut_; }
    const Shortcut& shortcut(ShortcutRole role) const;
    bool isRecordingShortcut() const { return isRecordingShortcut_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    const std::optional<std::string>& launchAtLoginError() const { return launchAtLoginError_; }

    // Every assignment stores and fires, also one that keeps the value.
    void setSuggestionsEnabled(bool enabled);                  // stores, then onChange
    void setHistoryShortcut(const Shortcut& shortcut);         // stores, then onShortcutsChange
    void setAcceptShortcut(const Shortcut& shortcut);
    void setQueueShortcut(const Shortcut& shortcut);
    void setShortcut(ShortcutRole role, const Shortcut& shortcut);
    void setIsRecordingShortcut(bool recording);               // onShortcutsChange; not stored

    // Registers or unregisters the login item, keeps the message of a change that did not go
    // through (or that waits for the user's approval), shows the service's real state
    // afterwards, then fires onChange.
    void setLaunchAtLogin(bool on);
    // Takes launchAtLogin from the service again (the settings view does on every showing).
    void refreshLaunchAtLogin();

    // The second half of setSuggestionsEnabled: writes the current value, fires onChange.
    void saveSuggestionsEnabled();
    // Writes the shortcut's stored form under the key; writes nothing when it cannot be
    // encoded. Fires nothing.
    void saveShortcut(const Shortcut& shortcut, std::string_view key);

    // Settings that change what is shown or suggested. Set once by the application delegate.
    std::function<void()> onChange;
    // Anything after which the global shortcuts must be registered again. Set once by the
    // application delegate.
    std::function<void()> onShortcutsChange;

    // Views that show a setting: runs after any of them was assigned, before it is stored.
    [[nodiscard]] platform::Subscription observeValues(std::function<void()> observer);

private:
    struct ShortcutSlot;
    static const ShortcutSlot& slot(ShortcutRole role);
    void fireChange();
    void fireShortcutsChange();
    bool loginItemEnabled() const;

    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::LoginItems& loginItems_;

    bool suggestionsEnabled_ = true;
    Shortcut historyShortcut_;
    Shortcut acceptShortcut_;
    Shortcut queueShortcut_;
    bool isRecordingShortcut_ = false;
    bool launchAtLogin_ = false;
    std::optional<std::string> launchAtLoginError_;

    platform::Observers valueObservers_;
};

}  // namespace nimbra
