#pragma once

// The settings window, the program's only ordinary window: made on the first show() and kept
// for the life of the process; closing it only hides it. Two tabs: the general settings
// (launch at login, suggestions, the three global shortcuts) and the excluded applications.
// Both follow the process-wide settings and exclusion list, whoever changes them. One
// controller, owned by the application delegate. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QTabWidget>
#include <QWidget>

#include "platform/subscription.h"

namespace platform {
class LocalKeyMonitor;
class Screens;
class Sound;
class Workspace;
}  // namespace platform

class QLabel;
class QPushButton;

namespace nimbra {

class AppSettings;
class ExclusionStore;
class ExclusionSettingsView;
class ShortcutRecorderView;
class SwitchButton;

// What the shortcut recorders need of the platform.
struct RecorderFacilities {
    platform::LocalKeyMonitor& localKeyMonitor;
    platform::Sound& sound;
};

class GeneralSettingsView final : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsView(AppSettings& settings, RecorderFacilities recorders, QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    // Restores the three default shortcuts, each stored and reported even when unchanged.
    void resetShortcuts();
    // Takes launch at login from the login-item service again; runs whenever the tab shows.
    void refreshLaunchAtLogin();

    SwitchButton* launchSwitch() const { return launchSwitch_; }
    QLabel* launchError() const { return launchError_; }
    SwitchButton* suggestionsSwitch() const { return suggestionsSwitch_; }
    const std::vector<ShortcutRecorderView*>& recorders() const { return recorders_; }
    QPushButton* resetButton() const { return resetButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppSettings& settings_;
    SwitchButton* launchSwitch_;
    QLabel* launchError_;
    SwitchButton* suggestionsSwitch_;
    std::vector<ShortcutRecorderView*> recorders_;
    QPushButton* resetButton_;
    std::optional<platform::Subscription> observation_;
};

// The window's content: the two tabs, 12 points inside a 480-point wide window.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppSettings& settings, ExclusionStore& exclusions, const platform::Workspace& workspace,
                 RecorderFacilities recorders, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    GeneralSettingsView* general() const { return general_; }
    ExclusionSettingsView* exclusions() const { return exclusions_; }

private:
    QTabWidget* tabs_;
    GeneralSettingsView* general_;
    ExclusionSettingsView* exclusions_;
};

class SettingsWindowController final {
public:
    struct Facilities {
        const platform::Workspace& workspace;
        const platform::Screens& screens;
        platform::LocalKeyMonitor& localKeyMonitor;
        platform::Sound& sound;
    };

    SettingsWindowController(AppSettings& settings, ExclusionStore& exclusions, Facilities facilities);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Makes the window on the first call (centred), then brings it to the front with the
    // keyboard focus, also when it is shown already.
    void show();

    // Absent until the first show().
    QWidget* window() const { return window_.get(); }
    SettingsView* view() const { return view_; }

private:
    AppSettings& settings_;
    ExclusionStore& exclusions_;
    Facilities facilities_;
    std::unique_ptr<QWidget> window_;
    SettingsView* view_ = nullptr;  // owned by the window
};

}  // namespace nimbra
