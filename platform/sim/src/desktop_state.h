#pragma once

// The world of the simulated desktop, shared by its facilities and by the handles a test
// holds (SimApp, SimElement, subscriptions), which reach it through a weak pointer so they
// stay harmless once the desktop is gone. Everything runs on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/accessibility.h"
#include "platform/hot_keys.h"
#include "platform/key_event.h"
#include "platform/key_events.h"
#include "platform/lifetime_guard.h"
#include "platform/local_key_monitor.h"
#include "platform/running_application.h"
#include "platform/sim/sim_bundle_info.h"
#include "platform/sim/sim_login_items.h"
#include "platform/sim/sim_pasteboard.h"
#include "platform/sim/sim_scheduler.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_sound.h"
#include "platform/sim/sim_updater.h"

namespace platform::sim {

using ElementId = std::uint64_t;
inline constexpr ElementId applicationElementId = 0;

struct ElementLink {
    ElementId id = 0;
    friend bool operator==(const ElementLink&, const ElementLink&) = default;
};

using AttributeValue = std::variant<std::string, double, bool, Point, Size, ElementLink>;

struct ElementState {
    std::map<std::string, AttributeValue, std::less<>> attributes;
    bool allSelected = false;
    std::optional<double> messagingTimeout;

    const std::string* string(std::string_view name) const;
    std::string role() const;
    bool isTextInput() const;
    bool isSecure() const;
};

struct AppState {
    Pid pid = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> name;
    std::optional<Image> icon;
    ActivationPolicy policy = ActivationPolicy::regular;
    bool isTerminal = false;

    std::map<ElementId, ElementState> elements{{applicationElementId, ElementState{}}};
    ElementId nextElementId = 1;
    std::optional<ElementId> focused;
    bool answersAccessibility = true;
    bool sendsFocusNotifications = true;
    std::vector<KeyEvent> receivedKeys;
    std::map<std::uint64_t, std::function<void(const AXElement&)>> focusObservers;

    RunningApplication snapshot() const;
};

struct InstalledApp {
    std::filesystem::path path;
    std::string displayName;
    std::optional<Image> icon;
};

struct TapState {
    std::vector<KeyCombination> combinations;
    KeyTapCallback callback;
    bool enabled = true;
};

struct HotKeyRegistration {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    HotKeyID id;
};

class DesktopState final {
public:
    DesktopState(double start, Pid ownPid);
    DesktopState(const DesktopState&) = delete;
    DesktopState& operator=(const DesktopState&) = delete;

    SimScheduler scheduler;
    SimPasteboard pasteboard;
    SimScreens screens;
    SimLoginItems loginItems;
    SimSound sound;
    SimBundleInfo bundleInfo;
    SimUpdater updater;
    HotKeys* hotKeys = nullptr;  // the desktop's own facility, for its handler

    Pid ownPid;
    Pid nextPid;
    std::vector<std::shared_ptr<AppState>> apps;  // running, in launch order
    std::optional<Pid> frontmost;
    std::vector<Pid> activationHistory;  // most recent last
    std::map<std::string, InstalledApp, std::less<>> installed;
    std::vector<std::string> openedURLs;
    std::optional<std::string> computerName;

    bool trusted = true;
    int trustPrompts = 0;
    bool announcesTrustChanges = false;
    std::map<std::uint64_t, std::function<void()>> trustObservers;
    bool capsLock = false;
    bool ownWindowHasKeyFocus = false;

    std::vector<std::shared_ptr<TapState>> taps;  // the newest sits at the head
    std::map<std::uint64_t, HotKeyRegistration> hotKeyRegistrations;
    std::set<std::pair<std::uint32_t, std::uint32_t>> shortcutsHeldElsewhere;
    std::set<KeyCode> keysTakenByHotKey;  // their key-ups go nowhere either
    // The keys the user holds down, with the modifier flags pressed with each.
    std::map<KeyCode, std::uint64_t> heldByUser;
    std::vector<std::pair<std::uint64_t, std::function<KeyDisposition(const KeyEvent&)>>> localMonitors;
    std::map<std::uint64_t, std::function<void(const RunningApplication&)>> activationObservers;
    std::uint64_t nextHandle = 1;

    AppState* app(Pid pid);
    ElementState* element(Pid pid, ElementId id);

    // Applications.
    bool canBecomeActive(Pid pid);
    void activateNow(Pid pid);
    void quit(Pid pid);
    void focus(Pid pid, std::optional<ElementId> id);
    AXElement axElement(Pid pid, ElementId id);

    // Keys. routeKey is the whole trip of one event from the hardware to an application.
    void routeKey(KeyEvent event);
    void commitText(std::string_view text);  // text an input method commits, without keys
    void disableTaps(TapEventType reason);

    // Lets the main loop take in what a user action caused.
    void settle() { scheduler.runPending(); }

    LifetimeWatch<DesktopState> watch() { return guard_.watch(this); }

private:
    bool ownProcessReceivesKeys() const;
    void deliverToOwnWindows(const KeyEvent& event);
    void deliverToApp(AppState& app, const KeyEvent& event);
    void moveFocus(AppState& app, int step);
    void insertText(ElementState& field, std::string_view text);
    void notifyFocusChanged(AppState& app);

    // Watched by the handles and closures handed out, which may outlive the desktop.
    LifetimeGuard guard_;
};

// How an element handed to the program remembers what it names.
class SimElementBacking final : public AXElement::Backing {
public:
    SimElementBacking(LifetimeWatch<DesktopState> desktop, Pid pid, ElementId id)
        : desktop(std::move(desktop)), pid(pid), id(id) {}

    bool isSame(const AXElement::Backing& other) const override;

    LifetimeWatch<DesktopState> desktop;
    Pid pid;
    ElementId id;
};

}  // namespace platform::sim
