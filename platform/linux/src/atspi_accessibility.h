#pragma once

// Accessibility over AT-SPI: other applications' elements as the accessibility bus shows
// them, with the roles and attributes the program reads mapped from AT-SPI's roles, states,
// object attributes, relations and interfaces.
//
// Every call into another application is synchronous and bounded by a short time-out
// without libatspi's grace period. An application that let one call time out answers
// nothing at once afterwards, until an asynchronous ping shows it responding again: a hung
// application costs one time-out, not one per poll. Focus and window events arrive through
// libatspi's D-Bus connection on the GLib main context, which Qt's loop runs, so observers
// run on the main thread. Only focus and window events are listened to: never the text
// events, which carry what is typed into password fields.
//
// The focused element counts as focused once it is laid out on a screen and the web page
// around it, if any, has loaded: a field read earlier may still lack its label or its frame.
//
// Trust is the accessibility bus being reachable and enabled. The prompt enables it for the
// session (the desktop keeps that as its toolkit-accessibility setting) and tells the user
// which applications must be restarted to show their fields.
//
// Main thread only.

#include <memory>
#include <string>

#include "platform/accessibility.h"

namespace platform::linux_desktop {

class AtspiAccessibility final : public Accessibility {
public:
    // The prompt's texts, in the program's language.
    struct PromptTexts {
        std::string title = "Accessibility";
        std::string message = "Accessibility has been turned on. Restart the applications that were already running.";
    };

    explicit AtspiAccessibility(PromptTexts texts);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isProcessTrusted(TrustPrompt prompt) override;
    // Told when the bus's status or its launcher changes, and when a check of the bus ends.
    // Without a session bus nothing can change it, and nothing is told.
    [[nodiscard]] std::optional<Subscription> observeTrustChanges(std::function<void()> observer) override;
    AXElement applicationElement(Pid pid) override;
    std::optional<std::string> stringAttribute(const AXElement& element, std::string_view name) override;
    std::optional<AXElement> elementAttribute(const AXElement& element, std::string_view name) override;
    std::optional<Point> pointAttribute(const AXElement& element, std::string_view name) override;
    std::optional<Size> sizeAttribute(const AXElement& element, std::string_view name) override;
    bool setBoolAttribute(const AXElement& element, std::string_view name, bool value) override;
    void setMessagingTimeout(const AXElement& element, double seconds) override;
    [[nodiscard]] std::optional<Subscription> observeFocusChanges(
        Pid pid, std::function<void(const AXElement& focused)> observer) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
