#include "logic/hot_key.h"

#include <map>
#include <utility>

#include "logic/own_event_marker.h"

namespace nimbra {

namespace {

std::uint32_t nextID = 1;

std::map<std::uint32_t, std::function<void()>>& handlers()
{
    static std::map<std::uint32_t, std::function<void()>> table;
    return table;
}

}  // namespace

HotKey::HotKey(platform::HotKeys& hotKeys, std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> handler)
    : hotKeys_(hotKeys), id_(nextID++)
{
    setHandler(std::move(handler), id_);
    // The facility's one handler is installed once and never removed.
    if (!hotKeys_.onHotKeyPressed)
        hotKeys_.onHotKeyPressed = &HotKey::dispatch;
    ref_ = hotKeys_.registerHotKey(keyCode, modifiers, platform::HotKeyID{ownEventMarker, id_});
}

HotKey::~HotKey()
{
    if (ref_)
        hotKeys_.unregisterHotKey(*ref_);
    handlers().erase(id_);
}

void HotKey::setHandler(std::function<void()> handler, std::uint32_t id)
{
    if (handler)
        handlers().insert_or_assign(id, std::move(handler));
    else
        handlers().erase(id);
}

void HotKey::dispatch(const platform::HotKeyID& pressed)
{
    auto it = handlers().find(pressed.id);
    if (it == handlers().end())
        return;
    // A copy: the handler may register the shortcuts anew, which empties its own entry.
    auto handler = it->second;
    handler();
}

void HotKey::resetForTesting()
{
    nextID = 1;
    handlers().clear();
}

}  // namespace nimbra
