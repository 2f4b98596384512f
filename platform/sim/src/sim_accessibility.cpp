#include "sim_accessibility.h"

#include "platform/base/utf8.h"

namespace platform::sim {

bool SimAccessibility::isProcessTrusted(TrustPrompt prompt)
{
    if (prompt == TrustPrompt::show && !desktop_.trusted)
        ++desktop_.trustPrompts;
    return desktop_.trusted;
}

AXElement SimAccessibility::applicationElement(Pid pid)
{
    return desktop_.axElement(pid, applicationElementId);
}

std::optional<SimAccessibility::Target> SimAccessibility::reachable(const AXElement& element)
{
    const auto* backing = dynamic_cast<const SimElementBacking*>(&element.backing());
    if (!desktop_.trusted || !backing || backing->desktop.lock() != &desktop_)
        return std::nullopt;
    AppState* app = desktop_.app(backing->pid);
    if (!app || !app->answersAccessibility)
        return std::nullopt;
    auto it = app->elements.find(backing->id);
    if (it == app->elements.end())
        return std::nullopt;
    return Target{app, &it->second, backing->id};
}

std::optional<AttributeValue> SimAccessibility::read(const AXElement& element, std::string_view name)
{
    auto target = reachable(element);
    if (!target)
        return std::nullopt;
    if (target->id == applicationElementId) {
        // What an application element answers of itself.
        if (name == AX::role)
            return AttributeValue(std::string(AX::applicationRole));
        if (name == AX::title && target->app->name)
            return AttributeValue(*target->app->name);
        if (name == AX::focusedUIElement) {
            if (!target->app->focused)
                return std::nullopt;
            return AttributeValue(ElementLink{*target->app->focused});
        }
    }
    if (name == AX::value && target->element->isSecure())
        return std::nullopt;
    auto it = target->element->attributes.find(name);
    if (it == target->element->attributes.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> SimAccessibility::stringAttribute(const AXElement& element, std::string_view name)
{
    auto value = read(element, name);
    if (!value)
        return std::nullopt;
    // Applications may hold any bytes; the program gets valid UTF-8.
    if (const auto* text = std::get_if<std::string>(&*value))
        return Utf8::repair(*text);
    return std::nullopt;
}

std::optional<AXElement> SimAccessibility::elementAttribute(const AXElement& element, std::string_view name)
{
    auto value = read(element, name);
    const auto* link = value ? std::get_if<ElementLink>(&*value) : nullptr;
    if (!link)
        return std::nullopt;
    const auto& backing = static_cast<const SimElementBacking&>(element.backing());
    if (!desktop_.element(backing.pid, link->id))
        return std::nullopt;
    return desktop_.axElement(backing.pid, link->id);
}

std::optional<Point> SimAccessibility::pointAttribute(const AXElement& element, std::string_view name)
{
    auto value = read(element, name);
    if (const auto* point = value ? std::get_if<Point>(&*value) : nullptr)
        return *point;
    return std::nullopt;
}

std::optional<Size> SimAccessibility::sizeAttribute(const AXElement& element, std::string_view name)
{
    auto value = read(element, name);
    if (const auto* size = value ? std::get_if<Size>(&*value) : nullptr)
        return *size;
    return std::nullopt;
}

bool SimAccessibility::setBoolAttribute(const AXElement& element, std::string_view name, bool value)
{
    auto target = reachable(element);
    if (!target)
        return false;
    target->element->attributes.insert_or_assign(std::string(name), value);
    return true;
}

void SimAccessibility::setMessagingTimeout(const AXElement& element, double seconds)
{
    const auto* backing = dynamic_cast<const SimElementBacking*>(&element.backing());
    if (!backing)
        return;
    if (ElementState* state = desktop_.element(backing->pid, backing->id))
        state->messagingTimeout = seconds;
}

std::optional<Subscription> SimAccessibility::observeTrustChanges(std::function<void()> observer)
{
    if (!desktop_.announcesTrustChanges)
        return std::nullopt;
    const auto handle = desktop_.nextHandle++;
    desktop_.trustObservers.emplace(handle, std::move(observer));
    return Subscription([weak = desktop_.watch(), handle] {
        if (auto desktop = weak.lock())
            desktop->trustObservers.erase(handle);
    });
}

std::optional<Subscription> SimAccessibility::observeFocusChanges(Pid pid, std::function<void(const AXElement&)> observer)
{
    AppState* app = desktop_.app(pid);
    if (!desktop_.trusted || !app)
        return std::nullopt;
    const auto handle = desktop_.nextHandle++;
    app->focusObservers.emplace(handle, std::move(observer));
    return Subscription([weak = desktop_.watch(), pid, handle] {
        auto desktop = weak.lock();
        if (AppState* app = desktop ? desktop->app(pid) : nullptr)
            app->focusObservers.erase(handle);
    });
}

}  // namespace platform::sim
