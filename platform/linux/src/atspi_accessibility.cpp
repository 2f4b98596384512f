// GLib and libatspi come before Qt: Qt's "signals" keyword would break their headers.
#include "atspi_bus_trust.h"
#include "atspi_focus_tracking.h"
#include "atspi_hang_detection.h"
#include "atspi_objects.h"
#include "atspi_reads.h"
#include "atspi_turn_cache.h"

#include "atspi_accessibility.h"

#include <algorithm>
#include <map>

#include <QAbstractEventDispatcher>
#include <QTimer>

#include "linux_log.h"

namespace platform::linux_desktop {
namespace {

using atspi::Accessible;

std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    return text && !text->empty() ? text : std::nullopt;
}

struct Element final : AXElement::Backing {
    // Application elements stand for a process, whether or not it shows itself on the bus
    // yet; the other elements for one accessible object.
    bool isApplication = false;
    Pid pid = 0;
    Accessible accessible;

    bool isSame(const Backing& other) const override
    {
        const auto* element = dynamic_cast<const Element*>(&other);
        if (!element || element->isApplication != isApplication)
            return false;
        return isApplication ? element->pid == pid : atspi::sameObject(accessible.get(), element->accessible.get());
    }
};

AXElement makeElement(Accessible accessible)
{
    auto element = std::make_shared<Element>();
    element->accessible = std::move(accessible);
    return AXElement(std::move(element));
}

const Element& elementOf(const AXElement& element)
{
    return static_cast<const Element&>(element.backing());
}

}  // namespace

// The four concerns, each owning its own state, wired together; what stays here is joining
// libatspi, finding a process's application, and the program's roles for AT-SPI's.
struct AtspiAccessibility::Impl {
    explicit Impl(PromptTexts texts) : trust(std::move(texts.title), std::move(texts.message)) {}

    atspi::BusTrust trust;
    atspi::HangDetection hangs;
    atspi::TurnCache turn;
    atspi::Reads reads{hangs, turn};
    atspi::FocusTracking focus{reads, hangs};
    std::map<Pid, Accessible> applicationByPid;
    bool atspiReady = false;
    // libatspi could not be started; it cannot be started twice, and any call into it would
    // stop the process.
    bool atspiFailed = false;
    std::unique_ptr<QTimer> pump;

    bool startAtspi()
    {
        if (atspiReady)
            return true;
        if (atspiFailed)
            return false;
        const auto address = trust.addressToJoin();
        if (!address)
            return false;
        // libatspi takes the address from here before it looks anywhere else; only while it
        // connects, so that no program started later inherits it.
        g_setenv("AT_SPI_BUS_ADDRESS", address->c_str(), TRUE);
        const int started = atspi_init();
        g_unsetenv("AT_SPI_BUS_ADDRESS");
        if (started > 1) {
            qCWarning(lcAtspi) << "the accessibility bus could not be joined";
            atspiFailed = true;
            return false;
        }
        atspiReady = true;
        hangs.start();
        focus.listen();
        // libatspi's messages arrive on the GLib main context; Qt's loop runs it unless Qt
        // was built or started without GLib, and then a timer does.
        auto* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
            pump = std::make_unique<QTimer>();
            QObject::connect(pump.get(), &QTimer::timeout, [] {
                for (int round = 0; round < 64 && g_main_context_iteration(nullptr, FALSE); ++round) {
                }
            });
            pump->start(10);
        }
        return true;
    }

    // The application object of a process on the bus; none while it shows none.
    Accessible applicationFor(Pid pid)
    {
        if (!atspiReady)
            return nullptr;
        auto known = applicationByPid.find(pid);
        if (known != applicationByPid.end())
            return known->second;
        if (!hangs.busAnswers())
            return nullptr;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return nullptr;
        const int count = reads.childCount(desktop);
        Accessible found;
        for (int i = 0; i < count && !found; ++i) {
            auto application = reads.child(desktop, i);
            if (application && hangs.pidOf(application.get()) == pid)
                found = application;
        }
        g_object_unref(desktop);
        if (found) {
            applicationByPid[pid] = found;
            hangs.applicationFound(pid, found.get());
        }
        return found;
    }

    bool isSearchEntry(AtspiAccessible* accessible)
    {
        const auto& attributes = reads.objectAttributes(accessible);
        auto type = attributes.find("text-input-type");
        auto roles = attributes.find("xml-roles");
        return (type != attributes.end() && type->second == "search")
            || (roles != attributes.end() && roles->second.find("searchbox") != std::string::npos);
    }

    bool hasEditableChild(AtspiAccessible* accessible)
    {
        const int count = std::min(reads.childCount(accessible), 4);
        for (int i = 0; i < count; ++i) {
            auto item = reads.child(accessible, i);
            auto itemRole = item ? reads.role(item.get()) : std::nullopt;
            if (itemRole == ATSPI_ROLE_ENTRY || itemRole == ATSPI_ROLE_TEXT)
                return true;
        }
        return false;
    }

    std::optional<std::string> roleName(AtspiAccessible* accessible)
    {
        const auto atspiRole = reads.role(accessible);
        if (!atspiRole)
            return std::nullopt;
        switch (*atspiRole) {
        case ATSPI_ROLE_PASSWORD_TEXT:
            return std::string(AX::secureTextFieldRole);
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TEXT: {
            const auto states = reads.stateSet(accessible);
            if (!states)
                return std::nullopt;
            // Text that cannot be typed into is no field (Qt's read-only lines say they are
            // editable, and read-only).
            if (!states->has(ATSPI_STATE_EDITABLE) || states->has(ATSPI_STATE_READ_ONLY))
                return std::string(AX::staticTextRole);
            if (states->has(ATSPI_STATE_MULTI_LINE))
                return std::string(AX::textAreaRole);
            return std::string(isSearchEntry(accessible) ? AX::searchFieldRole : AX::textFieldRole);
        }
        case ATSPI_ROLE_COMBO_BOX:
            return hasEditableChild(accessible) ? std::string(AX::comboBoxRole) : std::string("AXPopUpButton");
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return std::string(AX::buttonRole);
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
            return std::string(AX::staticTextRole);
        case ATSPI_ROLE_APPLICATION:
            return std::string(AX::applicationRole);
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return std::string("AXWindow");
        default:
            return std::string("AXUnknown");
        }
    }
};

AtspiAccessibility::AtspiAccessibility(PromptTexts texts) : impl_(std::make_unique<Impl>(std::move(texts)))
{
    // The bus is checked before anything uses it: the program's first trust check finds the
    // answer when the bus answers at once, and the toolkit, about to make the first window,
    // is kept from a bus that does not.
    impl_->trust.checkAtStart();
}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isProcessTrusted(TrustPrompt prompt)
{
    return impl_->trust.isEnabled(prompt) && impl_->startAtspi();
}

std::optional<Subscription> AtspiAccessibility::observeTrustChanges(std::function<void()> observer)
{
    if (!observer)
        return std::nullopt;
    return impl_->trust.observeChanges(std::move(observer));
}

AXElement AtspiAccessibility::applicationElement(Pid pid)
{
    auto element = std::make_shared<Element>();
    element->isApplication = true;
    element->pid = pid;
    return AXElement(std::move(element));
}

std::optional<std::string> AtspiAccessibility::stringAttribute(const AXElement& element, std::string_view name)
{
    const Element& target = elementOf(element);
    Impl& impl = *impl_;
    atspi::Reads& reads = impl.reads;
    if (target.isApplication) {
        auto application = impl.applicationFor(target.pid);
        if (!application)
            return std::nullopt;
        if (name == AX::role)
            return reads.answers(application.get()) ? std::optional(std::string(AX::applicationRole)) : std::nullopt;
        if (name == AX::title)
            return nonEmpty(reads.text(application.get(), &atspi_accessible_get_name));
        return std::nullopt;
    }
    AtspiAccessible* accessible = target.accessible.get();
    if (name == AX::role)
        return impl.roleName(accessible);
    if (name == AX::subrole) {
        return reads.role(accessible) == ATSPI_ROLE_PASSWORD_TEXT ? std::optional(std::string(AX::secureTextFieldRole))
                                                                  : std::nullopt;
    }
    if (name == AX::placeholderValue)
        return reads.objectAttribute(accessible, {"placeholder-text", "placeholder"});
    if (name == AX::title)
        return nonEmpty(reads.text(accessible, &atspi_accessible_get_name));
    if (name == AX::description)
        return nonEmpty(reads.text(accessible, &atspi_accessible_get_description));
    if (name == AX::help)
        return reads.objectAttribute(accessible, {"help-text", "tooltip"});
    if (name == AX::identifier)
        return nonEmpty(reads.text(accessible, &atspi_accessible_get_accessible_id));
    if (name == AX::domIdentifier)
        return reads.objectAttribute(accessible, {"id"});
    if (name == AX::value) {
        // What is typed into a password field never leaves it.
        if (reads.role(accessible) == ATSPI_ROLE_PASSWORD_TEXT)
            return std::nullopt;
        return reads.textContent(accessible);
    }
    return std::nullopt;
}

std::optional<AXElement> AtspiAccessibility::elementAttribute(const AXElement& element, std::string_view name)
{
    const Element& target = elementOf(element);
    if (target.isApplication) {
        if (name != AX::focusedUIElement)
            return std::nullopt;
        auto application = impl_->applicationFor(target.pid);
        auto focused = application ? impl_->focus.focusedElement(application.get()) : nullptr;
        return focused ? std::optional(makeElement(focused)) : std::nullopt;
    }
    if (name == AX::titleUIElement) {
        auto label = impl_->reads.labelledBy(target.accessible.get());
        return label ? std::optional(makeElement(label)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<Point> AtspiAccessibility::pointAttribute(const AXElement& element, std::string_view name)
{
    const Element& target = elementOf(element);
    if (target.isApplication || name != AX::position)
        return std::nullopt;
    const auto& rect = impl_->reads.extents(target.accessible.get()).rect;
    return rect ? std::optional(Point{double(rect->x), double(rect->y)}) : std::nullopt;
}

std::optional<Size> AtspiAccessibility::sizeAttribute(const AXElement& element, std::string_view name)
{
    const Element& target = elementOf(element);
    if (target.isApplication || name != AX::size)
        return std::nullopt;
    const auto& rect = impl_->reads.extents(target.accessible.get()).rect;
    return rect ? std::optional(Size{double(rect->width), double(rect->height)}) : std::nullopt;
}

bool AtspiAccessibility::setBoolAttribute(const AXElement& element, std::string_view name, bool)
{
    // On this desktop the bus's enabled status is what makes toolkits and browsers show
    // their trees, and the trust prompt sets it; a live application accepts both switches.
    const Element& target = elementOf(element);
    if (!target.isApplication || (name != AX::manualAccessibility && name != AX::enhancedUserInterface))
        return false;
    auto application = impl_->applicationFor(target.pid);
    return application && impl_->reads.answers(application.get());
}

void AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds)
{
    const Element& target = elementOf(element);
    if (!(seconds > 0))
        seconds = atspi::HangDetection::defaultTimeout;
    seconds = std::clamp(seconds, 0.01, 60.0);
    if (target.isApplication) {
        impl_->hangs.setTimeout(target.pid, seconds);
        if (auto application = impl_->applicationFor(target.pid))
            impl_->hangs.setTimeout(application.get(), seconds);
    } else {
        impl_->hangs.setTimeout(target.accessible.get(), seconds);
    }
}

std::optional<Subscription> AtspiAccessibility::observeFocusChanges(
    Pid pid, std::function<void(const AXElement& focused)> observer)
{
    if (!impl_->atspiReady || !observer)
        return std::nullopt;
    return impl_->focus.observe(pid, [observer = std::move(observer)](const Accessible& focused) {
        observer(makeElement(focused));
    });
}

}  // namespace platform::linux_desktop
