#include "logic/focus_watcher.h"

#include <array>
#include <string_view>

namespace nimbra {

namespace AX = platform::AX;

namespace {

constexpr double pollInterval = 0.5;
constexpr double messagingTimeout = 0.25;

// Runs fn on the watcher while it lives.
template <class Fn>
auto guarded(platform::LifetimeWatch<FocusWatcher> watch, Fn fn)
{
    return [watch, fn](const auto&... args) {
        if (auto* watcher = watch.lock())
            fn(*watcher, args...);
    };
}

}  // namespace

FocusWatcher::FocusWatcher(platform::Accessibility& accessibility, platform::Workspace& workspace,
                           platform::Scheduler& scheduler)
    : accessibility_(accessibility), workspace_(workspace), scheduler_(scheduler)
{
}

bool FocusWatcher::isChromiumBrowser(std::string_view bundleID)
{
    // These browsers build their accessibility tree only when asked for the enhanced interface.
    static constexpr std::array<std::string_view, 7> browsers{
        "com.google.Chrome",    "com.google.Chrome.canary", "com.brave.Browser",     "com.microsoft.edgemac",
        "com.vivaldi.Vivaldi", "company.thebrowser.Browser", "org.chromium.Chromium",
    };
    for (auto browser : browsers) {
        if (browser == bundleID)
            return true;
    }
    return false;
}

void FocusWatcher::start()
{
    if (activationToken_)
        return;
    activationToken_ = workspace_.observeActivations(
        guarded(guard_.watch(this),
                [](FocusWatcher& watcher, const platform::RunningApplication& app) { watcher.appActivated(app); }));
    if (auto frontmost = workspace_.frontmostApplication())
        attach(*frontmost);
    updatePoll();
}

void FocusWatcher::updatePoll()
{
    // The notifications tell of every move of the focus; what they do not tell is a field
    // turning empty or non-empty while the user types, nor an application answering again
    // after it hung. So the poll runs only while a field is reported or the focus could not
    // be read, or always where the application gives no notifications.
    const bool needed = !observer_ || lastEmpty_.has_value() || focusUnknown_;
    if (needed && !pollTimer_) {
        pollTimer_ = scheduler_.scheduleRepeating(
            pollInterval, guarded(guard_.watch(this), [](FocusWatcher& watcher) { watcher.poll(); }));
    } else if (!needed && pollTimer_) {
        pollTimer_->invalidate();
        pollTimer_.reset();
    }
}

void FocusWatcher::appActivated(const platform::RunningApplication& application)
{
    attach(application);
}

void FocusWatcher::attach(const platform::RunningApplication& application)
{
    // While the program's own window is active, the application used before stays watched.
    if (application.processIdentifier == workspace_.ownProcessIdentifier())
        return;
    observer_.reset();
    currentApp_ = application;

    auto appElement = accessibility_.applicationElement(application.processIdentifier);
    accessibility_.setMessagingTimeout(appElement, messagingTimeout);
    // Both switches stay on, also after the user leaves the application.
    accessibility_.setBoolAttribute(appElement, AX::manualAccessibility, true);
    if (application.bundleIdentifier && isChromiumBrowser(*application.bundleIdentifier))
        accessibility_.setBoolAttribute(appElement, AX::enhancedUserInterface, true);
    appElement_ = appElement;

    // Without an observer the application is followed by the poll alone.
    observer_ = accessibility_.observeFocusChanges(
        application.processIdentifier,
        guarded(guard_.watch(this),
                [](FocusWatcher& watcher, const platform::AXElement& element) { watcher.axCallback(element); }));

    // Forget the last report, so this application's focused field is reported even when it
    // is the one reported before.
    lastElement_.reset();
    lastEmpty_.reset();
    auto focused = accessibility_.elementAttribute(*appElement_, AX::focusedUIElement);
    focusUnknown_ = !focused;
    if (focused)
        reportField(contextOf(*focused), *focused);
    else
        reportField(std::nullopt, std::nullopt);
    updatePoll();
}

void FocusWatcher::poll()
{
    if (!appElement_) {
        reportField(std::nullopt, std::nullopt);
        return;
    }
    auto focused = accessibility_.elementAttribute(*appElement_, AX::focusedUIElement);
    if (focusUnknown_ != !focused) {
        focusUnknown_ = !focused;
        updatePoll();
    }
    if (!focused) {
        reportField(std::nullopt, std::nullopt);
        return;
    }
    // A report goes out only when the element or its emptiness changes; while the same field
    // stays as it was, reading its hints and frame twice a second would be for nothing.
    if (lastElement_ == focused && FieldContext::emptiness(accessibility_, *focused) == lastEmpty_)
        return;
    reportField(contextOf(*focused), *focused);
}

void FocusWatcher::axCallback(const platform::AXElement& element)
{
    focusUnknown_ = false;
    reportField(contextOf(element), element);
}

std::optional<FieldContext> FocusWatcher::contextOf(const platform::AXElement& element)
{
    return FieldContext::make(accessibility_, element, currentApp_);
}

void FocusWatcher::reportField(std::optional<FieldContext> context, std::optional<platform::AXElement> element)
{
    const std::optional<bool> empty = context ? std::optional<bool>(context->isEmpty) : std::nullopt;
    if (lastElement_ == element && lastEmpty_ == empty)
        return;
    lastElement_ = std::move(element);
    lastEmpty_ = empty;
    if (activationToken_)
        updatePoll();
    if (onChange) {
        auto report = onChange;
        report(context);
    }
}

}  // namespace nimbra
