#include "platform/sim/sim_desktop.h"

#include "desktop_state.h"
#include "keyboard_layout.h"
#include "platform/base/utf8.h"
#include "platform/files/file_user_defaults_suites.h"
#include "sim_accessibility.h"
#include "sim_hot_keys.h"
#include "sim_key_events.h"
#include "sim_local_key_monitor.h"
#include "sim_workspace.h"

namespace platform::sim {

namespace {
// Process identifiers: the program's own, then the applications in launch order.
constexpr Pid ownProcessIdentifier = 500;
}  // namespace

struct SimDesktop::Facilities {
    explicit Facilities(DesktopState& state)
        : workspace(state), accessibility(state), keyEvents(state), hotKeys(state), localKeyMonitor(state) {}

    SimWorkspace workspace;
    SimAccessibility accessibility;
    SimKeyEvents keyEvents;
    SimHotKeys hotKeys;
    SimLocalKeyMonitor localKeyMonitor;
};

SimDesktop::SimDesktop() : SimDesktop(Options{}) {}

SimDesktop::SimDesktop(Options options)
    : state_(std::make_unique<DesktopState>(options.start, ownProcessIdentifier)),
      userDefaults_(std::make_unique<files::FileUserDefaultsSuites>(std::nullopt, "app.nimbra.Nimbra")),
      facilities_(std::make_unique<Facilities>(*state_))
{
    state_->hotKeys = &facilities_->hotKeys;
    state_->computerName = std::move(options.computerName);
    auto own = std::make_shared<AppState>();
    own->pid = state_->ownPid;
    own->bundleIdentifier = std::move(options.ownBundleIdentifier);
    own->name = std::move(options.ownName);
    own->policy = ActivationPolicy::accessory;
    state_->apps.push_back(std::move(own));
}

SimDesktop::~SimDesktop()
{
    state_->hotKeys = nullptr;
}

SimScheduler& SimDesktop::scheduler() { return state_->scheduler; }
SimPasteboard& SimDesktop::pasteboard() { return state_->pasteboard; }
Workspace& SimDesktop::workspace() { return facilities_->workspace; }
Accessibility& SimDesktop::accessibility() { return facilities_->accessibility; }
KeyEvents& SimDesktop::keyEvents() { return facilities_->keyEvents; }
HotKeys& SimDesktop::hotKeys() { return facilities_->hotKeys; }
LocalKeyMonitor& SimDesktop::localKeyMonitor() { return facilities_->localKeyMonitor; }
SimScreens& SimDesktop::screens() { return state_->screens; }
SimLoginItems& SimDesktop::loginItems() { return state_->loginItems; }
SimSound& SimDesktop::sound() { return state_->sound; }
SimBundleInfo& SimDesktop::bundleInfo() { return state_->bundleInfo; }
UserDefaultsSuites& SimDesktop::userDefaults() { return *userDefaults_; }
SimUpdater* SimDesktop::updater() { return &state_->updater; }

SimApp SimDesktop::launch(const SimAppSpec& spec)
{
    auto app = std::make_shared<AppState>();
    app->pid = state_->nextPid++;
    app->bundleIdentifier = spec.bundleIdentifier;
    app->name = spec.name;
    app->icon = spec.icon;
    app->policy = spec.activationPolicy;
    app->isTerminal = spec.isTerminal;
    state_->apps.push_back(app);
    return SimApp(state_->watch(), app->pid);
}

SimApp SimDesktop::ownApp()
{
    return SimApp(state_->watch(), state_->ownPid);
}

std::optional<SimApp> SimDesktop::frontmostApp()
{
    if (!state_->frontmost)
        return std::nullopt;
    return SimApp(state_->watch(), *state_->frontmost);
}

void SimDesktop::install(SimInstalledApp app)
{
    state_->installed.insert_or_assign(app.bundleIdentifier,
                                       InstalledApp{std::move(app.path), std::move(app.displayName), std::move(app.icon)});
}

void SimDesktop::activate(const SimApp& app)
{
    state_->activateNow(app.pid());
    state_->settle();
}

void SimDesktop::click(const SimElement& element)
{
    state_->activateNow(element.pid_);
    const ElementState* target = state_->element(element.pid_, element.id_);
    if (target && target->isTextInput())
        state_->focus(element.pid_, element.id_);
    state_->settle();
}

void SimDesktop::setOwnWindowHasKeyFocus(bool hasFocus)
{
    state_->ownWindowHasKeyFocus = hasFocus;
}

void SimDesktop::route(KeyDirection direction, KeyCode keyCode, std::uint64_t flags, bool autorepeat)
{
    KeyEvent event;
    event.direction = direction;
    event.keyCode = keyCode;
    event.flags = flags;
    event.isAutorepeat = autorepeat;
    // The user's modifiers go down with the key and come up with it.
    if (direction == KeyDirection::down)
        state_->heldByUser[keyCode] = flags & EventFlags::modifierMask;
    else
        state_->heldByUser.erase(keyCode);
    state_->routeKey(event);
}

void SimDesktop::pressKey(KeyCode keyCode, std::uint64_t flags)
{
    route(KeyDirection::down, keyCode, flags, false);
    route(KeyDirection::up, keyCode, flags, false);
    state_->settle();
}

void SimDesktop::keyDown(KeyCode keyCode, std::uint64_t flags)
{
    route(KeyDirection::down, keyCode, flags, false);
    state_->settle();
}

void SimDesktop::keyUp(KeyCode keyCode, std::uint64_t flags)
{
    route(KeyDirection::up, keyCode, flags, false);
    state_->settle();
}

void SimDesktop::holdKey(KeyCode keyCode, std::uint64_t flags, int repeats)
{
    route(KeyDirection::down, keyCode, flags, false);
    for (int i = 0; i < repeats; ++i)
        route(KeyDirection::down, keyCode, flags, true);
    route(KeyDirection::up, keyCode, flags, false);
    state_->settle();
}

void SimDesktop::typeText(std::string_view text)
{
    for (char32_t c : Utf8::decode(text)) {
        if (auto stroke = KeyboardLayout::keyFor(c)) {
            const std::uint64_t flags = stroke->shift ? EventFlags::shift : 0;
            route(KeyDirection::down, stroke->keyCode, flags, false);
            route(KeyDirection::up, stroke->keyCode, flags, false);
        } else {
            state_->commitText(Utf8::encode(std::u32string(1, c)));
        }
    }
    state_->settle();
}

void SimDesktop::setCapsLock(bool on)
{
    state_->capsLock = on;
}

void SimDesktop::moveMouse(Point location)
{
    state_->screens.moveMouse(location);
}

void SimDesktop::setTrusted(bool trusted)
{
    state_->trusted = trusted;
    // An observer may end its own subscription, or another's, when it hears of the change.
    std::vector<std::uint64_t> handles;
    for (const auto& [handle, observer] : state_->trustObservers)
        handles.push_back(handle);
    for (const auto handle : handles) {
        const auto observer = state_->trustObservers.find(handle);
        if (observer == state_->trustObservers.end())
            continue;
        const auto callback = observer->second;
        callback();
    }
}

void SimDesktop::setAnnouncesTrustChanges(bool announces)
{
    state_->announcesTrustChanges = announces;
}

int SimDesktop::trustPromptCount() const
{
    return state_->trustPrompts;
}

void SimDesktop::disableKeyTaps(TapEventType reason)
{
    state_->disableTaps(reason);
    state_->settle();
}

void SimDesktop::holdShortcutElsewhere(std::uint32_t keyCode, std::uint32_t modifiers)
{
    state_->shortcutsHeldElsewhere.insert({keyCode, modifiers});
}

std::vector<std::string> SimDesktop::openedURLs() const
{
    return state_->openedURLs;
}

void SimDesktop::advance(double seconds)
{
    state_->scheduler.advance(seconds);
}

}  // namespace platform::sim
