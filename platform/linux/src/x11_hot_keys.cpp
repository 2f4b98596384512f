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
                connection_->claimPress();
                if (!connection_->isRepeat(press) && onHotKeyPressed)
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
        connection_->ungrabKey(grab.x11KeyCode, grab.mask, X11Connection::GrabMode::async);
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
    if (!connection_->grabKey(grab.x11KeyCode, grab.mask, X11Connection::GrabMode::async)) {
        qCInfo(lcX11) << "another program holds the shortcut for key code" << keyCode;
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
    connection_->ungrabKey(it->second.x11KeyCode, it->second.mask, X11Connection::GrabMode::async);
    grabs_.erase(it);
}

}  // namespace platform::linux_desktop
