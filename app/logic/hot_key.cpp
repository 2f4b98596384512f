#include "logic/hot_key.h"

#include <utility>

#include "logic/own_event_marker.h"

namespace nimbra {

HotKeyRegistry::HotKeyRegistry(platform::HotKeys& hotKeys) : hotKeys_(hotKeys)
{
    hotKeys_.onHotKeyPressed = [this](const platform::HotKeyID& pressed) { dispatch(pressed); };
}

HotKeyRegistry::~HotKeyRegistry()
{
    hotKeys_.onHotKeyPressed = nullptr;
}

std::uint32_t HotKeyRegistry::add(std::function<void()> handler)
{
    const std::uint32_t id = nextID_++;
    setHandler(std::move(handler), id);
    return id;
}

void HotKeyRegistry::setHandler(std::function<void()> handler, std::uint32_t id)
{
    if (handler)
        handlers_.insert_or_assign(id, std::move(handler));
    else
        handlers_.erase(id);
}

void HotKeyRegistry::dispatch(const platform::HotKeyID& pressed)
{
    auto it = handlers_.find(pressed.id);
    if (it == handlers_.end())
        return;
    // A copy: the handler may register the shortcuts anew, which empties its own entry.
    auto handler = it->second;
    handler();
}

HotKey::HotKey(HotKeyRegistry& registry, std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> handler)
    : registry_(registry), id_(registry.add(std::move(handler)))
{
    ref_ = registry_.hotKeys().registerHotKey(keyCode, modifiers, platform::HotKeyID{ownEventMarker, id_});
}

HotKey::~HotKey()
{
    if (ref_)
        registry_.hotKeys().unregisterHotKey(*ref_);
    registry_.setHandler(nullptr, id_);
}

}  // namespace nimbra
