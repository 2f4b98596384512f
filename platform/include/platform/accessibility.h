#pragma once

// Other applications' user interfaces as the accessibility service shows them: elements
// with named attributes (role, hint texts, value, position and size, the focused element),
// two switches the program sets on an application, a messaging time-out, and observers of
// focus changes. Everything needs the user's permission ("trust"); without it every read
// yields nothing. A read that fails for any reason (no such attribute, a value of another
// type, an application that refuses or hangs, one that has quit) yields nothing as well.
// Positions are in accessibility coordinates (geometry.h). Texts are valid UTF-8.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/running_application.h"
#include "platform/subscription.h"

namespace platform {

// Role, attribute and notification names.
namespace AX {

inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view subrole = "AXSubrole";
inline constexpr std::string_view placeholderValue = "AXPlaceholderValue";
inline constexpr std::string_view title = "AXTitle";
inline constexpr std::string_view description = "AXDescription";
inline constexpr std::string_view help = "AXHelp";
inline constexpr std::string_view identifier = "AXIdentifier";
inline constexpr std::string_view domIdentifier = "AXDOMIdentifier";
inline constexpr std::string_view titleUIElement = "AXTitleUIElement";
inline constexpr std::string_view value = "AXValue";
inline constexpr std::string_view position = "AXPosition";
inline constexpr std::string_view size = "AXSize";
inline constexpr std::string_view focusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view manualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface";

inline constexpr std::string_view applicationRole = "AXApplication";
inline constexpr std::string_view textFieldRole = "AXTextField";
inline constexpr std::string_view textAreaRole = "AXTextArea";
inline constexpr std::string_view comboBoxRole = "AXComboBox";
inline constexpr std::string_view searchFieldRole = "AXSearchField";
inline constexpr std::string_view secureTextFieldRole = "AXSecureTextField";  // also a subrole
inline constexpr std::string_view staticTextRole = "AXStaticText";
inline constexpr std::string_view buttonRole = "AXButton";

inline constexpr std::string_view focusedUIElementChangedNotification = "AXFocusedUIElementChanged";

}  // namespace AX

// One user-interface element of another application. Copies name the same element; two
// elements are equal when they are the same element, however each was obtained.
class AXElement final {
public:
    // What a backend keeps for an element; it alone knows how to tell two apart.
    class Backing {
    public:
        virtual ~Backing() = default;
        virtual bool isSame(const Backing& other) const = 0;
    };

    explicit AXElement(std::shared_ptr<const Backing> backing) : backing_(std::move(backing)) {}

    const Backing& backing() const { return *backing_; }

    friend bool operator==(const AXElement& a, const AXElement& b)
    {
        return a.backing_ == b.backing_ || a.backing_->isSame(*b.backing_);
    }

private:
    std::shared_ptr<const Backing> backing_;
};

enum class TrustPrompt { none, show };

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether the user lets this process use the accessibility service. With
    // TrustPrompt::show an untrusted process also asks the system to show its permission
    // prompt; the answer is still the trust as it is now.
    virtual bool isProcessTrusted(TrustPrompt prompt = TrustPrompt::none) = 0;
    // Runs the observer, on the main loop, whenever the trust may have changed, for a
    // service that announces it; absent where the trust can only be asked for again and
    // again (the default).
    [[nodiscard]] virtual std::optional<Subscription> observeTrustChanges(std::function<void()> observer)
    {
        (void)observer;
        return std::nullopt;
    }

    virtual AXElement applicationElement(Pid pid) = 0;

    virtual std::optional<std::string> stringAttribute(const AXElement& element, std::string_view name) = 0;
    virtual std::optional<AXElement> elementAttribute(const AXElement& element, std::string_view name) = 0;
    virtual std::optional<Point> pointAttribute(const AXElement& element, std::string_view name) = 0;
    virtual std::optional<Size> sizeAttribute(const AXElement& element, std::string_view name) = 0;

    // Sets a Boolean attribute; false when the element refused it.
    virtual bool setBoolAttribute(const AXElement& element, std::string_view name, bool value) = 0;

    // How long calls on this element wait for its application before they give up.
    virtual void setMessagingTimeout(const AXElement& element, double seconds) = 0;

    // Runs the observer, on the main loop, with the newly focused element each time the
    // focus moves inside the application. Absent when no observer can be made for it.
    [[nodiscard]] virtual std::optional<Subscription> observeFocusChanges(
        Pid pid, std::function<void(const AXElement& focused)> observer) = 0;
};

}  // namespace platform
