#include "x11_key_events.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include "linux_log.h"
#include "x11_connection.h"
#include "x11_key_map.h"

namespace platform::linux_desktop {
namespace {

std::optional<xcb_keycode_t> keycodeForKeysym(X11Connection& connection, std::uint32_t keysym)
{
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
        xcb_key_symbols_get_keycode(connection.keySymbols(), keysym), &std::free);
    if (!codes || codes.get()[0] == XCB_NO_SYMBOL)
        return std::nullopt;
    return codes.get()[0];
}

using Clock = std::chrono::steady_clock;

// A posted key-down that has not reached the tap after this long went elsewhere.
constexpr auto postedLifetime = std::chrono::seconds(1);

constexpr std::array<std::uint64_t, 4> modifierFlags{EventFlags::command, EventFlags::control, EventFlags::option,
                                                     EventFlags::shift};

// The left and the right key of a modifier flag, as key symbols.
std::array<std::uint32_t, 2> modifierKeysymsOf(std::uint64_t flag)
{
    const std::uint32_t left = X11KeyMap::modifierKeysyms(flag).front();
    return {left, left + 1};
}

}  // namespace

struct X11KeyEvents::Impl {
    struct Tap {
        std::vector<KeyCombination> combinations;
        KeyTapCallback callback;
        bool enabled = true;
    };

    std::shared_ptr<X11Connection> connection;
    // The modifier keys pressed for a posted key-down, released again with its key-up.
    std::vector<xcb_keycode_t> pressedModifiers;
    // The user's modifier keys let go for a posted key-down, pressed again after its key-up.
    std::vector<xcb_keycode_t> releasedModifiers;
    // Posted key-downs on their way, with their markers, oldest first.
    struct Posted {
        xcb_keycode_t keycode;
        std::int64_t userData;
        Clock::time_point at;
    };
    std::deque<Posted> posted;
    std::map<int, Tap> taps;
    int nextTap = 1;
    int listener = 0;

    using Grab = std::pair<xcb_keycode_t, std::uint16_t>;

    std::vector<Grab> grabsOf(const std::vector<KeyCombination>& combinations)
    {
        std::vector<Grab> grabs;
        for (const auto& combination : combinations) {
            if (const auto code = X11KeyMap::x11KeyCode(*connection, combination.keyCode))
                grabs.emplace_back(*code, X11KeyMap::modifierMaskForFlags(combination.modifiers));
        }
        return grabs;
    }

    void grab(const std::vector<KeyCombination>& combinations)
    {
        for (const auto& [code, mask] : grabsOf(combinations)) {
            if (!connection->grabKey(code, mask, X11Connection::GrabMode::sync))
                qCInfo(lcX11) << "another program holds a key the key tap wants; it goes unseen";
        }
    }

    void ungrab(const std::vector<KeyCombination>& combinations)
    {
        for (const auto& [code, mask] : grabsOf(combinations))
            connection->ungrabKey(code, mask, X11Connection::GrabMode::sync);
    }

    std::optional<int> tapFor(xcb_keycode_t code, std::uint16_t mask)
    {
        for (const auto& [id, tap] : taps) {
            for (const auto& combination : tap.combinations) {
                if (X11KeyMap::x11KeyCode(*connection, combination.keyCode) == code
                    && X11KeyMap::modifierMaskForFlags(combination.modifiers) == mask)
                    return id;
            }
        }
        return std::nullopt;
    }

    std::int64_t takePostedMarker(xcb_keycode_t code)
    {
        const auto now = Clock::now();
        while (!posted.empty() && now - posted.front().at > postedLifetime)
            posted.pop_front();
        if (posted.empty() || posted.front().keycode != code)
            return 0;
        const std::int64_t marker = posted.front().userData;
        posted.pop_front();
        return marker;
    }

    void handle(const xcb_generic_event_t& event)
    {
        if ((event.response_type & 0x7f) != XCB_KEY_PRESS)
            return;
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if (press.event != connection->root())
            return;
        // A press no tap asks for any more (its combination was withdrawn while the press
        // was on its way) is left to the connection, which hands it on.
        const auto tapId = tapFor(press.detail, connection->modifiersWithoutLocks(press.state));
        if (!tapId)
            return;
        auto it = taps.find(*tapId);
        if (it == taps.end() || !it->second.enabled || !it->second.callback)
            return;

        const KeyEvent keyEvent{
            .direction = KeyDirection::down,
            .keyCode = X11KeyMap::keyCode(*connection, press.detail).value_or(0),
            .flags = X11KeyMap::eventFlags(press.state),
            .isAutorepeat = connection->isRepeat(press),
            .userData = takePostedMarker(press.detail),
            .charactersIgnoringModifiers = X11KeyMap::characters(*connection, press.detail, press.state & XCB_MOD_MASK_SHIFT),
        };
        auto callback = it->second.callback;
        connection->decidingEventTime = press.time;
        const bool swallow = !callback(TapEventType::keyDown, keyEvent).has_value();
        connection->decidingEventTime.reset();
        if (swallow)
            connection->claimPress();
    }

    void fake(std::uint8_t type, xcb_keycode_t code)
    {
        xcb_test_fake_input(connection->xcb(), type, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
};

namespace {

class TapControl final : public KeyEventTap::Control {
public:
    TapControl(std::weak_ptr<X11KeyEvents::Impl> impl, int id) : impl_(std::move(impl)), id_(id) {}
    ~TapControl() override
    {
        if (auto impl = impl_.lock()) {
            if (auto it = impl->taps.find(id_); it != impl->taps.end()) {
                auto combinations = std::move(it->second.combinations);
                impl->taps.erase(it);
                impl->ungrab(combinations);
            }
        }
    }

    void enable() override
    {
        if (auto* tap = find())
            tap->enabled = true;
    }
    bool isEnabled() const override
    {
        auto* tap = const_cast<TapControl*>(this)->find();
        return tap && tap->enabled;
    }
    void setCombinations(std::vector<KeyCombination> combinations) override
    {
        auto impl = impl_.lock();
        auto* tap = find();
        if (!impl || !tap)
            return;
        // The new grabs first: a combination in both sets stays grabbed throughout.
        impl->grab(combinations);
        impl->ungrab(tap->combinations);
        tap->combinations = std::move(combinations);
    }
    std::vector<KeyCombination> combinations() const override
    {
        auto* tap = const_cast<TapControl*>(this)->find();
        return tap ? tap->combinations : std::vector<KeyCombination>{};
    }

private:
    X11KeyEvents::Impl::Tap* find()
    {
        auto impl = impl_.lock();
        if (!impl)
            return nullptr;
        auto it = impl->taps.find(id_);
        return it == impl->taps.end() ? nullptr : &it->second;
    }

    std::weak_ptr<X11KeyEvents::Impl> impl_;
    int id_;
};

}  // namespace

X11KeyEvents::X11KeyEvents(std::shared_ptr<X11Connection> connection) : impl_(std::make_shared<Impl>())
{
    impl_->connection = std::move(connection);
    impl_->listener = impl_->connection->addListener([impl = impl_.get()](const xcb_generic_event_t& event) {
        impl->handle(event);
    });
}

X11KeyEvents::~X11KeyEvents()
{
    impl_->connection->removeListener(impl_->listener);
    for (const auto& [id, tap] : impl_->taps)
        impl_->ungrab(tap.combinations);
    // Never leave a modifier key pressed behind.
    for (xcb_keycode_t code : impl_->pressedModifiers)
        impl_->fake(XCB_KEY_RELEASE, code);
    impl_->connection->flush();
}

bool X11KeyEvents::hasCapability(Capability) const
{
    // A grabbed press can only be replayed or dropped, and its release goes its own way.
    return false;
}

std::optional<KeyEventTap> X11KeyEvents::createKeyDownTap(std::vector<KeyCombination> combinations,
                                                          KeyTapCallback callback)
{
    const int id = impl_->nextTap++;
    auto& tap = impl_->taps[id];
    tap.combinations = std::move(combinations);
    tap.callback = std::move(callback);
    impl_->grab(tap.combinations);
    return KeyEventTap(std::make_unique<TapControl>(impl_, id));
}

void X11KeyEvents::postKeyEvent(const KeyEvent& event)
{
    X11Connection& x = *impl_->connection;
    if (!x.hasXTest()) {
        qCInfo(lcX11) << "no XTest: a synthetic keystroke is dropped";
        return;
    }
    const auto code = X11KeyMap::x11KeyCode(x, event.keyCode);
    if (!code) {
        qCInfo(lcX11) << "no key on this keyboard for key code" << event.keyCode;
        return;
    }
    if (event.direction == KeyDirection::up) {
        impl_->fake(XCB_KEY_RELEASE, *code);
        for (auto it = impl_->pressedModifiers.rbegin(); it != impl_->pressedModifiers.rend(); ++it)
            impl_->fake(XCB_KEY_RELEASE, *it);
        impl_->pressedModifiers.clear();
        for (xcb_keycode_t modifier : impl_->releasedModifiers)
            impl_->fake(XCB_KEY_PRESS, modifier);
        impl_->releasedModifiers.clear();
        x.flush();
        return;
    }

    // A shortcut still held would take the keystroke for the program.
    x.endShortcutGrab();

    // The keystroke carries exactly its own modifiers. Keys the user holds that it does not
    // name are let go first; those held through XTest are pressed again after its key-up,
    // while one held on a real keyboard keeps its own state there, which XTest cannot
    // change. A modifier it names that is already down is left as it is.
    const auto& held = x.heldKeys();
    const std::uint64_t wanted = event.flags & EventFlags::modifierMask;
    std::uint64_t wantedAndHeld = 0;
    for (std::uint64_t flag : modifierFlags) {
        for (std::uint32_t keysym : modifierKeysymsOf(flag)) {
            const auto modifier = keycodeForKeysym(x, keysym);
            const auto down = modifier ? held.find(*modifier) : held.end();
            if (down == held.end())
                continue;
            if (wanted & flag) {
                wantedAndHeld |= flag;
                continue;
            }
            impl_->fake(XCB_KEY_RELEASE, *modifier);
            if (down->second == x.syntheticKeyboard())
                impl_->releasedModifiers.push_back(*modifier);
        }
    }
    for (std::uint64_t flag : modifierFlags) {
        if (!(wanted & flag) || (wantedAndHeld & flag))
            continue;
        const auto modifier = keycodeForKeysym(x, modifierKeysymsOf(flag)[0]);
        if (!modifier)
            continue;
        impl_->fake(XCB_KEY_PRESS, *modifier);
        impl_->pressedModifiers.push_back(*modifier);
    }
    impl_->posted.push_back({*code, event.userData, Clock::now()});
    impl_->fake(XCB_KEY_PRESS, *code);
    x.flush();
}

HeldKeys X11KeyEvents::heldKeys() const
{
    X11Connection& x = *impl_->connection;
    // A release may wait unread on the socket or in the queue a round trip filled.
    x.dispatchPending();
    HeldKeys keys;
    for (const auto& [code, device] : x.heldKeys()) {
        const std::uint32_t keysym = xcb_key_symbols_get_keysym(x.keySymbols(), code, 0);
        const auto flag = std::find_if(modifierFlags.begin(), modifierFlags.end(), [&](std::uint64_t f) {
            const auto both = modifierKeysymsOf(f);
            return keysym == both[0] || keysym == both[1];
        });
        if (flag != modifierFlags.end())
            keys.modifiers |= *flag;
        else if (const auto keyCode = X11KeyMap::keyCode(x, code))
            keys.keys.push_back(*keyCode);
    }
    return keys;
}

}  // namespace platform::linux_desktop
