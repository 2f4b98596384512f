#include "x11_hot_keys.h"

#include <algorithm>
#include <vector>

#include "linux_log.h"
#include "x11_connection.h"
#include "x11_key_map.h"

namespace platform::linux_desktop {
X11HotKeys::X11HotKeys(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection))
{
    listener_ = connection_->addListener([this](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_KEY_PRESS)
            return;
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if (press.event != connection_->root())
            return;
        const std::uint16_t mask = connection_->modifiersWithoutLocks(press.state);
        for (const auto& [ref, grab] : grabs_) {
            if (grab.x11KeyCode == press.detail && grab.mask == mask) {
                if (onHotKeyPressed)
                    onHotKeyPressed(grab.id);
                return;
            }
        }
    });
}

X11HotKeys::~X11HotKeys()
{
    connection_->removeListener(listener_);
    for (const auto& [ref, grab] : grabs_)
        ungrab(grab);
    connection_->flush();
}

std::optional<HotKeyRef> X11HotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyID id)
{
    const auto x11KeyCode = X11KeyMap::x11KeyCode(*connection_, static_cast<KeyCode>(keyCode));
    if (!x11KeyCode) {
        qCInfo(lcX11) << "no key on this keyboard for key code" << keyCode;
        return std::nullopt;
    }
    const Grab grab{*x11KeyCode, X11KeyMap::modifierMask(modifiers), id};
    if (std::any_of(grabs_.begin(), grabs_.end(), [&](const auto& entry) {
            return entry.second.x11KeyCode == grab.x11KeyCode && entry.second.mask == grab.mask;
        }))
        return std::nullopt;

    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t locks : connection_->lockVariants()) {
        cookies.push_back(xcb_grab_key_checked(connection_->xcb(), 1, connection_->root(), grab.mask | locks,
                                               grab.x11KeyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool granted = true;
    for (auto cookie : cookies)
        granted = connection_->succeeded(cookie, "grabbing a global shortcut") && granted;
    if (!granted) {
        // Another client holds the combination (or part of it): leave none of ours behind.
        ungrab(grab);
        connection_->flush();
        return std::nullopt;
    }
    const std::uint64_t ref = nextRef_++;
    grabs_.emplace(ref, grab);
    return HotKeyRef{ref};
}

void X11HotKeys::unregisterHotKey(HotKeyRef ref)
{
    auto it = grabs_.find(ref.value);
    if (it == grabs_.end())
        return;
    ungrab(it->second);
    grabs_.erase(it);
    connection_->flush();
}

void X11HotKeys::ungrab(const Grab& grab)
{
    for (std::uint16_t locks : connection_->lockVariants())
        xcb_ungrab_key(connection_->xcb(), grab.x11KeyCode, connection_->root(), grab.mask | locks);
}

}  // namespace platform::linux_desktop
