#pragma once

// The accessibility service of the simulated desktop: reads the applications' element
// trees, answering nothing without trust or from an application that refuses.

#include "desktop_state.h"
#include "platform/accessibility.h"

namespace platform::sim {

class SimAccessibility final : public Accessibility {
public:
    explicit SimAccessibility(DesktopState& desktop) : desktop_(desktop) {}

    bool isProcessTrusted(TrustPrompt prompt) override;
    std::optional<Subscription> observeTrustChanges(std::function<void()> observer) override;
    AXElement applicationElement(Pid pid) override;
    std::optional<std::string> stringAttribute(const AXElement& element, std::string_view name) override;
    std::optional<AXElement> elementAttribute(const AXElement& element, std::string_view name) override;
    std::optional<Point> pointAttribute(const AXElement& element, std::string_view name) override;
    std::optional<Size> sizeAttribute(const AXElement& element, std::string_view name) override;
    bool setBoolAttribute(const AXElement& element, std::string_view name, bool value) override;
    void setMessagingTimeout(const AXElement& element, double seconds) override;
    std::optional<Subscription> observeFocusChanges(Pid pid, std::function<void(const AXElement&)> observer) override;

private:
    struct Target {
        AppState* app;
        ElementState* element;
        ElementId id;
    };

    // The element behind a handle when the service may read it now.
    std::optional<Target> reachable(const AXElement& element);
    std::optional<AttributeValue> read(const AXElement& element, std::string_view name);

    DesktopState& desktop_;
};

}  // namespace platform::sim
