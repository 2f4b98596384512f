#pragma once

// A simulated desktop for tests and end-to-end scenarios: in-process, deterministic, on
// virtual time. It owns one implementation of every platform facility, all sharing one
// world: running applications with accessibility trees of fields, the frontmost
// application and its focus, the general pasteboard, the keyboard with its taps and
// global shortcuts, screens and the mouse, login items, the beep, the information file
// and the updater. The program under test is one process of this world (ownApp()).
//
// A test plays the user (and the rest of the system) through the methods below. A key
// travels as on a real desktop: the program's key-down taps see it first when it is one of
// the combinations they asked for (a swallowed key-down goes no further, its key-up still
// does; a tap cannot replace a key), then the global shortcuts (a match runs the
// program's handler and the key reaches no application, key-up included), then the
// application with the keyboard focus, which edits its focused field: typing inserts,
// Delete removes a character, Command-A selects all, Command-C/X copy/cut the selection to
// the pasteboard, Command-V inserts the pasteboard's text, Tab moves to the next field
// (Shift-Tab back; a text area takes the tab). Each user action ends by letting the main
// loop take in what it caused (notifications, posted events); time moves only through
// advance(). Main thread only.
//
// The process starts trusted for accessibility; setTrusted(false) models a program the user
// has not yet allowed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/running_application.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_bundle_info.h"
#include "platform/sim/sim_login_items.h"
#include "platform/sim/sim_pasteboard.h"
#include "platform/sim/sim_scheduler.h"
#include "platform/sim/sim_screens.h"
#include "platform/sim/sim_sound.h"
#include "platform/sim/sim_updater.h"

namespace platform::sim {

struct SimAppSpec {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> name;
    std::optional<Image> icon;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    // A terminal emulator: Command-Shift-V pastes into it, and Command-V does not.
    bool isTerminal = false;
};

// An application installed on disk, found by bundle identifier whether it runs or not.
struct SimInstalledApp {
    std::string bundleIdentifier;
    std::filesystem::path path;
    std::string displayName;  // as the file browser shows it
    std::optional<Image> icon;
};

class SimDesktop final : public Desktop {
public:
    struct Options {
        // The program's own process; its bundle identifier may be absent.
        std::optional<std::string> ownBundleIdentifier = "app.nimbra.Nimbra";
        std::optional<std::string> ownName = "Nimbra";
        // The computer's name as the user set it; absent for one without a name.
        std::optional<std::string> computerName = "Test Desktop";
        double start = SimScheduler::defaultStart;
    };

    SimDesktop();
    explicit SimDesktop(Options options);
    ~SimDesktop() override;
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    // --- the facilities, as the program uses them ---------------------------------------
    SimScheduler& scheduler() override;
    SimPasteboard& pasteboard() override;
    Workspace& workspace() override;
    Accessibility& accessibility() override;
    KeyEvents& keyEvents() override;
    HotKeys& hotKeys() override;
    LocalKeyMonitor& localKeyMonitor() override;
    SimScreens& screens() override;
    SimLoginItems& loginItems() override;
    SimSound& sound() override;
    SimBundleInfo& bundleInfo() override;
    // The standard defaults live in memory only.
    UserDefaultsSuites& userDefaults() override;
    // Always there; it only counts what it is asked.
    SimUpdater* updater() override;
    // Background work runs on the main thread as the loop runs, so none is ever running
    // when the loop has ended: there is nothing to wait for.
    void shutdown() override {}

    // --- applications -------------------------------------------------------------------
    // Starts an application in the background; it comes to the front when activated.
    SimApp launch(const SimAppSpec& spec);
    SimApp ownApp();
    std::optional<SimApp> frontmostApp();
    void install(SimInstalledApp app);

    // --- the user -----------------------------------------------------------------------
    // Brings the application to the front (a click on its window).
    void activate(const SimApp& app);
    // Clicks the element: its application comes to the front and a text input takes the
    // keyboard focus.
    void click(const SimElement& element);
    // Focus on one of the program's own windows (a panel made key) while another
    // application stays in front: keys then go to the program.
    void setOwnWindowHasKeyFocus(bool hasFocus);

    void pressKey(KeyCode keyCode, std::uint64_t flags = 0);
    void keyDown(KeyCode keyCode, std::uint64_t flags = 0);
    void keyUp(KeyCode keyCode, std::uint64_t flags = 0);
    // Holds the key down long enough for the given number of automatic repeats.
    void holdKey(KeyCode keyCode, std::uint64_t flags, int repeats);
    // Types the text key by key; characters the keyboard has no key for (Japanese, say)
    // arrive as an input method's committed text, without key events.
    void typeText(std::string_view text);
    void setCapsLock(bool on);
    void moveMouse(Point location);

    // --- the system ---------------------------------------------------------------------
    void setTrusted(bool trusted);
    int trustPromptCount() const;
    // Whether the accessibility service announces trust changes to its observers, as a
    // desktop with an accessibility bus does; off by default, so the program polls.
    void setAnnouncesTrustChanges(bool announces);
    // The system switches every enabled tap off and tells it why.
    void disableKeyTaps(TapEventType reason);
    // Another program holds this combination: registering it fails.
    void holdShortcutElsewhere(std::uint32_t keyCode, std::uint32_t modifiers);
    std::vector<std::string> openedURLs() const;

    void advance(double seconds);

private:
    void route(KeyDirection direction, KeyCode keyCode, std::uint64_t flags, bool autorepeat);

    struct Facilities;
    std::unique_ptr<DesktopState> state_;
    std::unique_ptr<UserDefaultsSuites> userDefaults_;
    std::unique_ptr<Facilities> facilities_;
};

}  // namespace platform::sim
