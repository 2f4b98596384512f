#pragma once

// A simulated application, as the test sees it: a handle to build its window contents
// (fields and other elements with their accessibility attributes), move its focus, make it
// refuse the accessibility service or keep its focus changes to itself, and see which keys
// reached it. Handles stay valid, and do nothing, after the application quits.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "platform/key_event.h"
#include "platform/running_application.h"
#include "platform/sim/sim_element.h"

namespace platform::sim {

// An element to add. Text inputs (text field, text area, combo box, search field, secure
// field) take the focus on a click, take typing and Command-A/C/X/V, and Tab moves between
// them; other roles only carry attributes.
struct SimElementSpec {
    std::string role = std::string(AX::textFieldRole);
    std::optional<std::string> subrole;
    std::optional<std::string> placeholder;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> help;
    std::optional<std::string> identifier;
    std::optional<std::string> domIdentifier;
    std::optional<std::string> value;
    std::optional<Rect> frame;  // accessibility coordinates
};

enum class AccessibilityResponse { answers, refuses };
enum class FocusNotifications { sent, withheld };

class SimApp final {
public:
    SimApp(LifetimeWatch<DesktopState> desktop, Pid pid);

    Pid pid() const { return pid_; }
    bool isRunning() const;
    // The application as the workspace reports it.
    std::optional<RunningApplication> runningApplication() const;

    SimElement addElement(const SimElementSpec& spec);
    SimElement applicationElement() const;

    // The application moves its own keyboard focus (a click inside it, or its own doing);
    // observers of its focus hear of it.
    void focus(const SimElement& element);
    void clearFocus();
    std::optional<SimElement> focusedElement() const;

    void setAccessibilityResponse(AccessibilityResponse response);
    void setFocusNotifications(FocusNotifications notifications);

    // Every key event that reached the application, in order.
    std::vector<KeyEvent> receivedKeys() const;
    // What the program set on the application element: the two switches, the time-out.
    std::optional<bool> boolAttribute(std::string_view name) const;
    std::optional<double> messagingTimeout() const;

    void quit();

    friend bool operator==(const SimApp& a, const SimApp& b) { return a.pid_ == b.pid_; }

private:
    LifetimeWatch<DesktopState> desktop_;
    Pid pid_;
};

}  // namespace platform::sim
