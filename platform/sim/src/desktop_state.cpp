#include "desktop_state.h"

#include <algorithm>

#include "keyboard_layout.h"
#include "sim_text.h"

namespace platform::sim {

// --- elements and applications ---------------------------------------------------------

const std::string* ElementState::string(std::string_view name) const
{
    auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : std::get_if<std::string>(&it->second);
}

std::string ElementState::role() const
{
    const auto* value = string(AX::role);
    return value ? *value : std::string();
}

bool ElementState::isSecure() const
{
    const auto* subrole = string(AX::subrole);
    return role() == AX::secureTextFieldRole || (subrole && *subrole == AX::secureTextFieldRole);
}

bool ElementState::isTextInput() const
{
    const std::string r = role();
    return r == AX::textFieldRole || r == AX::textAreaRole || r == AX::comboBoxRole || r == AX::searchFieldRole ||
           r == AX::secureTextFieldRole;
}

RunningApplication AppState::snapshot() const
{
    return RunningApplication{.processIdentifier = pid,
                              .bundleIdentifier = bundleIdentifier,
                              .localizedName = name,
                              .icon = icon,
                              .activationPolicy = policy,
                              .isTerminal = isTerminal};
}

bool SimElementBacking::isSame(const AXElement::Backing& other) const
{
    const auto* sim = dynamic_cast<const SimElementBacking*>(&other);
    return sim && sim->pid == pid && sim->id == id && sim->desktop.sameGuard(desktop);
}

DesktopState::DesktopState(double start, Pid ownPid) : scheduler(start), ownPid(ownPid), nextPid(ownPid + 1) {}

AppState* DesktopState::app(Pid pid)
{
    auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a->pid == pid; });
    return it == apps.end() ? nullptr : it->get();
}

ElementState* DesktopState::element(Pid pid, ElementId id)
{
    AppState* owner = app(pid);
    if (!owner)
        return nullptr;
    auto it = owner->elements.find(id);
    return it == owner->elements.end() ? nullptr : &it->second;
}

AXElement DesktopState::axElement(Pid pid, ElementId id)
{
    return AXElement(std::make_shared<SimElementBacking>(watch(), pid, id));
}

bool DesktopState::canBecomeActive(Pid pid)
{
    AppState* target = app(pid);
    return target && target->policy != ActivationPolicy::prohibited;
}

void DesktopState::activateNow(Pid pid)
{
    AppState* target = app(pid);
    if (!target || target->policy == ActivationPolicy::prohibited || frontmost == pid)
        return;
    frontmost = pid;
    std::erase(activationHistory, pid);
    activationHistory.push_back(pid);
    // Observers hear of it on the main loop, each looked up again then: one removed in the
    // meantime hears nothing.
    const RunningApplication snapshot = target->snapshot();
    for (const auto& [handle, observer] : activationObservers) {
        scheduler.post([weak = watch(), handle = handle, snapshot] {
            auto desktop = weak.lock();
            if (!desktop)
                return;
            auto it = desktop->activationObservers.find(handle);
            if (it == desktop->activationObservers.end())
                return;
            auto observer = it->second;
            observer(snapshot);
        });
    }
}

void DesktopState::quit(Pid pid)
{
    if (pid == ownPid || !app(pid))
        return;
    std::erase_if(apps, [&](const auto& a) { return a->pid == pid; });
    std::erase(activationHistory, pid);
    if (frontmost == pid) {
        // As on a real desktop, the application used before comes to the front.
        frontmost.reset();
        for (auto it = activationHistory.rbegin(); it != activationHistory.rend(); ++it) {
            if (*it != ownPid && canBecomeActive(*it)) {
                activateNow(*it);
                break;
            }
        }
    }
}

void DesktopState::focus(Pid pid, std::optional<ElementId> id)
{
    AppState* owner = app(pid);
    if (!owner || owner->focused == id)
        return;
    if (id && !owner->elements.contains(*id))
        return;
    if (owner->focused) {
        if (auto it = owner->elements.find(*owner->focused); it != owner->elements.end())
            it->second.allSelected = false;
    }
    owner->focused = id;
    notifyFocusChanged(*owner);
}

void DesktopState::notifyFocusChanged(AppState& owner)
{
    if (!owner.sendsFocusNotifications || !owner.focused)
        return;
    const AXElement focused = axElement(owner.pid, *owner.focused);
    for (const auto& [handle, observer] : owner.focusObservers) {
        scheduler.post([weak = watch(), pid = owner.pid, handle = handle, focused] {
            auto desktop = weak.lock();
            AppState* current = desktop ? desktop->app(pid) : nullptr;
            if (!current)
                return;
            auto it = current->focusObservers.find(handle);
            if (it == current->focusObservers.end())
                return;
            auto observer = it->second;
            observer(focused);
        });
    }
}

// --- keys ------------------------------------------------------------------------------

void DesktopState::routeKey(KeyEvent event)
{
    event.flags |= KeyboardLayout::impliedFlags(event.keyCode) | (capsLock ? EventFlags::capsLock : 0);
    if (!event.charactersIgnoringModifiers)
        event.charactersIgnoringModifiers = KeyboardLayout::characters(event.keyCode, event.flags & EventFlags::shift);

    if (event.direction == KeyDirection::down) {
        // Taps first, newest at the head, each only for the combinations it asked for; a
        // swallowed key-down goes no further. As with grabs on a real desktop, a tap can only
        // let the key pass or swallow it, and never hears its key-up.
        const auto snapshot = taps;
        for (const auto& tap : snapshot) {
            if (!tap->enabled || std::find(taps.begin(), taps.end(), tap) == taps.end())
                continue;
            const bool wanted = std::any_of(tap->combinations.begin(), tap->combinations.end(),
                                            [&](const KeyCombination& c) { return c.matches(event); });
            if (!wanted)
                continue;
            auto callback = tap->callback;
            if (!callback(TapEventType::keyDown, event))
                return;
        }

        // Then the global shortcuts: the combination goes to its owner and to no application.
        const auto modifiers = ModifierBits::fromEventFlags(event.flags);
        auto hotKey = std::find_if(hotKeyRegistrations.begin(), hotKeyRegistrations.end(), [&](const auto& entry) {
            return entry.second.keyCode == event.keyCode && entry.second.modifiers == modifiers;
        });
        if (hotKey != hotKeyRegistrations.end()) {
            keysTakenByHotKey.insert(event.keyCode);
            if (!event.isAutorepeat && hotKeys && hotKeys->onHotKeyPressed) {
                // Copies: the handler may register its shortcuts anew while it runs.
                const HotKeyID id = hotKey->second.id;
                auto handler = hotKeys->onHotKeyPressed;
                handler(id);
            }
            return;
        }
    } else if (keysTakenByHotKey.erase(event.keyCode) > 0) {
        return;
    }

    if (ownProcessReceivesKeys()) {
        deliverToOwnWindows(event);
        return;
    }
    if (frontmost) {
        if (AppState* target = app(*frontmost))
            deliverToApp(*target, event);
    }
}

bool DesktopState::ownProcessReceivesKeys() const
{
    return ownWindowHasKeyFocus || frontmost == ownPid;
}

void DesktopState::deliverToOwnWindows(const KeyEvent& event)
{
    if (event.direction == KeyDirection::down) {
        // Newest monitor first, each looked up again in case an earlier one removed it.
        std::vector<std::uint64_t> order;
        for (auto it = localMonitors.rbegin(); it != localMonitors.rend(); ++it)
            order.push_back(it->first);
        for (auto handle : order) {
            auto it = std::find_if(localMonitors.begin(), localMonitors.end(), [&](const auto& m) { return m.first == handle; });
            if (it == localMonitors.end())
                continue;
            auto handler = it->second;
            if (handler(event) == KeyDisposition::consume)
                return;
        }
    }
    if (AppState* own = app(ownPid))
        own->receivedKeys.push_back(event);
}

void DesktopState::deliverToApp(AppState& target, const KeyEvent& event)
{
    target.receivedKeys.push_back(event);
    if (event.direction != KeyDirection::down || !target.focused)
        return;
    auto found = target.elements.find(*target.focused);
    if (found == target.elements.end())
        return;
    ElementState& field = found->second;

    const auto modifiers = event.flags & EventFlags::modifierMask;
    const bool command = modifiers & EventFlags::command;
    const bool controlOrOption = modifiers & (EventFlags::control | EventFlags::option);

    if (command && !controlOrOption) {
        if (!field.isTextInput())
            return;
        const std::string* value = field.string(AX::value);
        switch (event.keyCode) {
        case KeyCodes::a:
            field.allSelected = true;
            break;
        case KeyCodes::c:
        case KeyCodes::x:
            // Copying takes the selection; a password field never gives its text away.
            if (!field.allSelected || !value || value->empty() || field.isSecure())
                break;
            pasteboard.clearContents();
            pasteboard.setString(*value);
            if (event.keyCode == KeyCodes::x) {
                field.attributes.insert_or_assign(std::string(AX::value), std::string());
                field.allSelected = false;
            }
            break;
        case KeyCodes::v:
            // A terminal pastes on Command-Shift-V; its Command-V goes to the program in it.
            if (target.isTerminal && !(modifiers & EventFlags::shift))
                break;
            if (auto text = pasteboard.string())
                insertText(field, *text);
            break;
        default:
            break;
        }
        return;
    }
    if (controlOrOption)
        return;

    const bool textArea = field.role() == AX::textAreaRole;
    switch (event.keyCode) {
    case KeyCodes::tab:
        if (textArea && !(modifiers & EventFlags::shift))
            insertText(field, "\t");
        else
            moveFocus(target, (modifiers & EventFlags::shift) ? -1 : 1);
        return;
    case KeyCodes::returnKey:
    case KeyCodes::keypadEnter:
        if (textArea)
            insertText(field, "\n");
        return;
    case KeyCodes::deleteKey:
        if (field.isTextInput()) {
            const std::string* value = field.string(AX::value);
            std::string remaining = field.allSelected || !value ? std::string() : SimText::droppingLastCharacter(*value);
            field.attributes.insert_or_assign(std::string(AX::value), std::move(remaining));
            field.allSelected = false;
        }
        return;
    case KeyCodes::escape:
    case KeyCodes::forwardDelete:
        return;
    default:
        break;
    }
    if (KeyboardLayout::impliedFlags(event.keyCode) & EventFlags::function) {
        field.allSelected = false;  // arrows and function keys type nothing
        return;
    }
    if (!event.charactersIgnoringModifiers)
        return;
    std::string typed = *event.charactersIgnoringModifiers;
    if ((event.flags & EventFlags::capsLock) && typed.size() == 1 && typed[0] >= 'a' && typed[0] <= 'z')
        typed[0] = static_cast<char>(typed[0] - 'a' + 'A');
    insertText(field, typed);
}

void DesktopState::insertText(ElementState& field, std::string_view text)
{
    if (!field.isTextInput())
        return;
    const std::string* value = field.string(AX::value);
    std::string updated = field.allSelected || !value ? std::string() : *value;
    updated += text;
    field.attributes.insert_or_assign(std::string(AX::value), std::move(updated));
    field.allSelected = false;
}

void DesktopState::moveFocus(AppState& owner, int step)
{
    std::vector<ElementId> order;
    for (const auto& [id, element] : owner.elements) {
        if (element.isTextInput())
            order.push_back(id);
    }
    if (order.empty() || !owner.focused)
        return;
    auto current = std::find(order.begin(), order.end(), *owner.focused);
    if (current == order.end())
        return;
    const auto count = static_cast<long>(order.size());
    const long index = ((current - order.begin()) + step + count) % count;
    focus(owner.pid, order[static_cast<std::size_t>(index)]);
}

void DesktopState::commitText(std::string_view text)
{
    if (ownProcessReceivesKeys() || !frontmost)
        return;
    AppState* target = app(*frontmost);
    if (!target || !target->focused)
        return;
    if (auto it = target->elements.find(*target->focused); it != target->elements.end())
        insertText(it->second, text);
}

void DesktopState::disableTaps(TapEventType reason)
{
    const auto snapshot = taps;
    for (const auto& tap : snapshot) {
        if (!tap->enabled)
            continue;
        tap->enabled = false;
        auto callback = tap->callback;
        callback(reason, KeyEvent{});
    }
}

}  // namespace platform::sim
