#include "platform/sim/sim_app.h"

#include "desktop_state.h"

namespace platform::sim {

SimApp::SimApp(LifetimeWatch<DesktopState> desktop, Pid pid) : desktop_(std::move(desktop)), pid_(pid) {}

bool SimApp::isRunning() const
{
    auto desktop = desktop_.lock();
    return desktop && desktop->app(pid_);
}

std::optional<RunningApplication> SimApp::runningApplication() const
{
    auto desktop = desktop_.lock();
    AppState* app = desktop ? desktop->app(pid_) : nullptr;
    if (!app)
        return std::nullopt;
    return app->snapshot();
}

SimElement SimApp::addElement(const SimElementSpec& spec)
{
    auto desktop = desktop_.lock();
    AppState* app = desktop ? desktop->app(pid_) : nullptr;
    if (!app)
        return SimElement(desktop_, pid_, 0);
    const ElementId id = app->nextElementId++;
    ElementState& element = app->elements[id];
    auto put = [&](std::string_view name, const std::optional<std::string>& value) {
        if (value)
            element.attributes.insert_or_assign(std::string(name), *value);
    };
    element.attributes.insert_or_assign(std::string(AX::role), spec.role);
    put(AX::subrole, spec.subrole);
    put(AX::placeholderValue, spec.placeholder);
    put(AX::title, spec.title);
    put(AX::description, spec.description);
    put(AX::help, spec.help);
    put(AX::identifier, spec.identifier);
    put(AX::domIdentifier, spec.domIdentifier);
    put(AX::value, spec.value);
    if (spec.frame) {
        element.attributes.insert_or_assign(std::string(AX::position), spec.frame->origin);
        element.attributes.insert_or_assign(std::string(AX::size), spec.frame->size);
    }
    return SimElement(desktop_, pid_, id);
}

SimElement SimApp::applicationElement() const
{
    return SimElement(desktop_, pid_, applicationElementId);
}

void SimApp::focus(const SimElement& element)
{
    if (element.pid_ != pid_)
        return;
    if (auto desktop = desktop_.lock()) {
        desktop->focus(pid_, element.id_);
        desktop->settle();
    }
}

void SimApp::clearFocus()
{
    if (auto desktop = desktop_.lock()) {
        desktop->focus(pid_, std::nullopt);
        desktop->settle();
    }
}

std::optional<SimElement> SimApp::focusedElement() const
{
    auto desktop = desktop_.lock();
    AppState* app = desktop ? desktop->app(pid_) : nullptr;
    if (!app || !app->focused)
        return std::nullopt;
    return SimElement(desktop_, pid_, *app->focused);
}

void SimApp::setAccessibilityResponse(AccessibilityResponse response)
{
    auto desktop = desktop_.lock();
    if (AppState* app = desktop ? desktop->app(pid_) : nullptr)
        app->answersAccessibility = response == AccessibilityResponse::answers;
}

void SimApp::setFocusNotifications(FocusNotifications notifications)
{
    auto desktop = desktop_.lock();
    if (AppState* app = desktop ? desktop->app(pid_) : nullptr)
        app->sendsFocusNotifications = notifications == FocusNotifications::sent;
}

std::vector<KeyEvent> SimApp::receivedKeys() const
{
    auto desktop = desktop_.lock();
    AppState* app = desktop ? desktop->app(pid_) : nullptr;
    return app ? app->receivedKeys : std::vector<KeyEvent>{};
}

std::optional<bool> SimApp::boolAttribute(std::string_view name) const
{
    auto attribute = applicationElement().attribute(name);
    if (const bool* value = attribute ? std::get_if<bool>(&*attribute) : nullptr)
        return *value;
    return std::nullopt;
}

std::optional<double> SimApp::messagingTimeout() const
{
    auto desktop = desktop_.lock();
    ElementState* element = desktop ? desktop->element(pid_, applicationElementId) : nullptr;
    return element ? element->messagingTimeout : std::nullopt;
}

void SimApp::quit()
{
    if (auto desktop = desktop_.lock()) {
        desktop->quit(pid_);
        desktop->settle();
    }
}

}  // namespace platform::sim
