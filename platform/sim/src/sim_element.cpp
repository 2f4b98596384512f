#include "platform/sim/sim_element.h"

#include "desktop_state.h"
#include "platform/sim/sim_app.h"

namespace platform::sim {

SimElement::SimElement(LifetimeWatch<DesktopState> desktop, Pid pid, std::uint64_t id)
    : desktop_(std::move(desktop)), pid_(pid), id_(id)
{
}

SimApp SimElement::app() const
{
    return SimApp(desktop_, pid_);
}

AXElement SimElement::axElement() const
{
    return AXElement(std::make_shared<SimElementBacking>(desktop_, pid_, id_));
}

bool SimElement::isFocused() const
{
    auto desktop = desktop_.lock();
    AppState* app = desktop ? desktop->app(pid_) : nullptr;
    return app && app->focused == id_;
}

std::optional<std::string> SimElement::value() const
{
    auto attribute = this->attribute(AX::value);
    if (const auto* text = attribute ? std::get_if<std::string>(&*attribute) : nullptr)
        return *text;
    return std::nullopt;
}

void SimElement::setValue(std::string value)
{
    setAttribute(AX::value, std::move(value));
}

void SimElement::setAttribute(std::string_view name, SimAttributeValue value)
{
    auto desktop = desktop_.lock();
    ElementState* element = desktop ? desktop->element(pid_, id_) : nullptr;
    if (!element)
        return;
    std::visit([&](auto&& v) { element->attributes.insert_or_assign(std::string(name), AttributeValue(v)); }, value);
}

void SimElement::removeAttribute(std::string_view name)
{
    auto desktop = desktop_.lock();
    ElementState* element = desktop ? desktop->element(pid_, id_) : nullptr;
    if (!element)
        return;
    if (auto it = element->attributes.find(name); it != element->attributes.end())
        element->attributes.erase(it);
}

std::optional<SimAttributeValue> SimElement::attribute(std::string_view name) const
{
    auto desktop = desktop_.lock();
    ElementState* element = desktop ? desktop->element(pid_, id_) : nullptr;
    if (!element)
        return std::nullopt;
    auto it = element->attributes.find(name);
    if (it == element->attributes.end())
        return std::nullopt;
    return std::visit(
        [](auto&& v) -> std::optional<SimAttributeValue> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ElementLink>)
                return std::nullopt;
            else
                return SimAttributeValue(v);
        },
        it->second);
}

void SimElement::setFrame(Rect frame)
{
    setAttribute(AX::position, frame.origin);
    setAttribute(AX::size, frame.size);
}

void SimElement::setTitleElement(const SimElement& label)
{
    if (label.pid_ != pid_)
        return;
    auto desktop = desktop_.lock();
    ElementState* element = desktop ? desktop->element(pid_, id_) : nullptr;
    if (element)
        element->attributes.insert_or_assign(std::string(AX::titleUIElement), ElementLink{label.id_});
}

}  // namespace platform::sim
