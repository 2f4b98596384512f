#include "x11_key_events.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include <xcb/xcb_keysyms.h>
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

}  // namespace

struct X11KeyEvents::Impl {
    std::shared_ptr<X11Connection> connection;
    // The modifier keys pressed for a posted key-down, released again with its key-up.
    std::vector<xcb_keycode_t> heldModifiers;
    // Posted key-downs on their way, with their markers, oldest first.
    struct Posted {
        xcb_keycode_t keycode;
        std::int64_t userData;
    };
    std::deque<Posted> posted;

    void fake(std::uint8_t type, xcb_keycode_t code)
    {
        xcb_test_fake_input(connection->xcb(), type, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
};

X11KeyEvents::X11KeyEvents(std::shared_ptr<X11Connection> connection) : impl_(std::make_shared<Impl>())
{
    impl_->connection = std::move(connection);
}

X11KeyEvents::~X11KeyEvents()
{
    // Never leave a modifier key pressed behind.
    for (xcb_keycode_t code : impl_->heldModifiers)
        impl_->fake(XCB_KEY_RELEASE, code);
    impl_->connection->flush();
}

std::optional<KeyEventTap> X11KeyEvents::createKeyDownTap(KeyTapCallback)
{
    return std::nullopt;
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
    impl_->posted.push_back({*code, event.userData});
    impl_->fake(XCB_KEY_PRESS, *code);
    x.flush();
}

}  // namespace platform::linux_desktop
