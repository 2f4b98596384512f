#include "x11_key_events.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "linux_log.h"
#include "x11_connection.h"
#include "x11_key_map.h"

namespace platform::linux_desktop {
namespace {

bool isDown(const xcb_query_keymap_reply_t& keymap, xcb_keycode_t code)
{
    return keymap.keys[code / 8] & (1 << (code % 8));
}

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

}  // namespace

struct X11KeyEvents::Impl {
    struct Tap {
        std::vector<KeyCombination> combinations;
        KeyTapCallback callback;
        bool enabled = true;
    };

    std::shared_ptr<X11Connection> connection;
    // The modifier keys pressed for a posted key-down, released again with its key-up.
    std::vector<xcb_keycode_t> heldModifiers;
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
    std::optional<std::uint8_t> xinputOpcode;
    // Keys whose press a tap decided on and whose release has not come yet: a press of one
    // of them is an automatic repeat.
    std::set<xcb_keycode_t> held;

    void grab(const std::vector<KeyCombination>& combinations)
    {
        for (const auto& combination : combinations) {
            const auto code = X11KeyMap::x11KeyCode(*connection, combination.keyCode);
            if (!code)
                continue;
            const std::uint16_t mask = X11KeyMap::modifierMaskForFlags(combination.modifiers);
            std::vector<xcb_void_cookie_t> cookies;
            for (std::uint16_t locks : connection->lockVariants())
                cookies.push_back(xcb_grab_key_checked(connection->xcb(), 0, connection->root(), mask | locks, *code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
            for (auto cookie : cookies)
                connection->succeeded(cookie, "grabbing a key for the key tap");
        }
    }

    void ungrab(const std::vector<KeyCombination>& combinations)
    {
        for (const auto& combination : combinations) {
            const auto code = X11KeyMap::x11KeyCode(*connection, combination.keyCode);
            if (!code)
                continue;
            const std::uint16_t mask = X11KeyMap::modifierMaskForFlags(combination.modifiers);
            for (std::uint16_t locks : connection->lockVariants())
                xcb_ungrab_key(connection->xcb(), *code, connection->root(), mask | locks);
        }
        connection->flush();
    }

    void watchReleases()
    {
        const auto* xinput = xcb_get_extension_data(connection->xcb(), &xcb_input_id);
        if (!xinput || !xinput->present)
            return;
        std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
            xcb_input_xi_query_version_reply(connection->xcb(), xcb_input_xi_query_version(connection->xcb(), 2, 2),
                                             nullptr),
            &std::free);
        // Raw events reach a client during grabs only from version 2.1 on.
        if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
            return;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        if (connection->succeeded(xcb_input_xi_select_events_checked(connection->xcb(), connection->root(), 1, &mask.head),
                                  "watching key releases"))
            xinputOpcode = xinput->major_opcode;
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
        if (event.response_type == XCB_GE_GENERIC && xinputOpcode) {
            const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
            if (generic.extension == *xinputOpcode && generic.event_type == XCB_INPUT_RAW_KEY_RELEASE)
                held.erase(static_cast<xcb_keycode_t>(reinterpret_cast<const xcb_input_raw_key_release_event_t&>(event).detail));
            return;
        }
        if ((event.response_type & 0x7f) != XCB_KEY_PRESS)
            return;
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if (press.event != connection->root())
            return;
        const auto tapId = tapFor(press.detail, connection->modifiersWithoutLocks(press.state));
        if (!tapId)
            return;  // a global shortcut's press, not the tap's

        const KeyEvent keyEvent{
            .direction = KeyDirection::down,
            .keyCode = X11KeyMap::keyCode(*connection, press.detail).value_or(0),
            .flags = X11KeyMap::eventFlags(press.state),
            .isAutorepeat = xinputOpcode && held.count(press.detail) > 0,
            .userData = takePostedMarker(press.detail),
            .charactersIgnoringModifiers = X11KeyMap::characters(*connection, press.detail, press.state & XCB_MOD_MASK_SHIFT),
        };
        held.insert(press.detail);
        bool swallow = false;
        if (auto it = taps.find(*tapId); it != taps.end() && it->second.enabled && it->second.callback) {
            auto callback = it->second.callback;
            connection->decidingEventTime = press.time;
            swallow = !callback(TapEventType::keyDown, keyEvent).has_value();
            connection->decidingEventTime.reset();
        }
        // Replay hands the press on as if nothing had grabbed it; async drops it.
        xcb_allow_events(connection->xcb(), swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, press.time);
        connection->flush();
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
        impl->ungrab(tap->combinations);
        tap->combinations = std::move(combinations);
        impl->grab(tap->combinations);
        impl->connection->flush();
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
    impl_->watchReleases();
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
    for (xcb_keycode_t code : impl_->heldModifiers)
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
    impl_->connection->flush();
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
        for (auto it = impl_->heldModifiers.rbegin(); it != impl_->heldModifiers.rend(); ++it)
            impl_->fake(XCB_KEY_RELEASE, *it);
        impl_->heldModifiers.clear();
        x.flush();
        return;
    }

    // The keystroke carries exactly its own modifiers: keys the user still holds that it
    // does not name are let go first (their physical release follows later, harmlessly).
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(x.xcb(), xcb_query_keymap(x.xcb()), nullptr), &std::free);
    x.dispatchPending();
    const std::vector<std::uint32_t> wanted = X11KeyMap::modifierKeysyms(event.flags);
    for (std::uint32_t keysym : X11KeyMap::modifierKeysyms(EventFlags::modifierMask)) {
        for (std::uint32_t variant : {keysym, keysym + 1}) {  // the left and the right key
            const auto modifier = keycodeForKeysym(x, variant);
            if (!modifier || !keymap || !isDown(*keymap, *modifier))
                continue;
            if (std::find(wanted.begin(), wanted.end(), keysym) == wanted.end())
                impl_->fake(XCB_KEY_RELEASE, *modifier);
        }
    }
    for (std::uint32_t keysym : wanted) {
        const auto modifier = keycodeForKeysym(x, keysym);
        if (!modifier || (keymap && isDown(*keymap, *modifier)))
            continue;
        impl_->fake(XCB_KEY_PRESS, *modifier);
        impl_->heldModifiers.push_back(*modifier);
    }
    impl_->posted.push_back({*code, event.userData, Clock::now()});
    impl_->fake(XCB_KEY_PRESS, *code);
    x.flush();
}

}  // namespace platform::linux_desktop
