#pragma once

// One user-interface element of a simulated application, as the test sees it: a handle it
// can read and change behind the program's back (the application changing its own text,
// moving a field). Handles stay valid, and do nothing, after the application quits.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "platform/lifetime_guard.h"

namespace platform::sim {

class DesktopState;
class SimApp;

// Values an attribute can hold; links between elements are made with setTitleElement.
using SimAttributeValue = std::variant<std::string, double, bool, Point, Size>;

class SimElement final {
public:
    SimElement(LifetimeWatch<DesktopState> desktop, Pid pid, std::uint64_t id);

    SimApp app() const;
    // The element as the program's accessibility reads name it.
    AXElement axElement() const;
    bool isFocused() const;

    std::optional<std::string> value() const;
    void setValue(std::string value);
    void setAttribute(std::string_view name, SimAttributeValue value);
    void removeAttribute(std::string_view name);
    std::optional<SimAttributeValue> attribute(std::string_view name) const;
    // Position and size, in accessibility coordinates.
    void setFrame(Rect frame);
    // The label that names this field ("AXTitleUIElement").
    void setTitleElement(const SimElement& label);

    friend bool operator==(const SimElement& a, const SimElement& b)
    {
        return a.pid_ == b.pid_ && a.id_ == b.id_ && a.desktop_.sameGuard(b.desktop_);
    }

private:
    friend class SimApp;
    friend class SimDesktop;

    LifetimeWatch<DesktopState> desktop_;
    Pid pid_;
    std::uint64_t id_;
};

}  // namespace platform::sim
