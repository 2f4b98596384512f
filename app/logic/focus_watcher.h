#pragma once

// Follows the focused element of the application the user works in and reports it as a
// FieldContext (none when the focus is on something that is not a text field). Three things
// make it look: another application becoming active (it attaches to it and reports afresh),
// the watched application's focus-change notification, and a 0.5 s poll that catches what
// the notifications miss (a field turning empty or non-empty while the user types). The poll
// runs only while a text field is reported, or all the time for an application that gives
// no notifications. It
// reports only when the focused element or its emptiness changes, and once on every switch
// to another application; the program's own activation is ignored. It reads only, apart from
// the two accessibility switches it sets on an application it attaches to. Owned by the
// application delegate for the life of the process; no stop. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "logic/field_context.h"
#include "platform/accessibility.h"
#include "platform/lifetime_guard.h"
#include "platform/running_application.h"
#include "platform/scheduler.h"
#include "platform/subscription.h"
#include "platform/workspace.h"

namespace nimbra {

class FocusWatcher final {
public:
    FocusWatcher(platform::Accessibility& accessibility, platform::Workspace& workspace, platform::Scheduler& scheduler);
    FocusWatcher(const FocusWatcher&) = delete;
    FocusWatcher& operator=(const FocusWatcher&) = delete;

    // The report; set by the owner before start().
    std::function<void(const std::optional<FieldContext>&)> onChange;

    // Begins watching: the activation observer, the frontmost application, the poll. Once,
    // when the process is trusted for accessibility.
    void start();

    static bool isChromiumBrowser(std::string_view bundleID);

private:
    void appActivated(const platform::RunningApplication& application);
    void attach(const platform::RunningApplication& application);
    void poll();
    // Starts or ends the poll as the last report and the observer need it.
    void updatePoll();
    void axCallback(const platform::AXElement& element);
    void reportField(std::optional<FieldContext> context, std::optional<platform::AXElement> element);
    std::optional<FieldContext> contextOf(const platform::AXElement& element);

    platform::Accessibility& accessibility_;
    platform::Workspace& workspace_;
    platform::Scheduler& scheduler_;

    std::optional<platform::Subscription> observer_;
    std::optional<platform::AXElement> appElement_;
    std::optional<platform::RunningApplication> currentApp_;
    std::optional<platform::AXElement> lastElement_;
    std::optional<bool> lastEmpty_;
    // The application did not say which element has its focus (it may hang): no event will
    // tell when it answers again.
    bool focusUnknown_ = false;
    std::shared_ptr<platform::Timer> pollTimer_;
    std::optional<platform::Subscription> activationToken_;
    // Closures given to the desktop watch this and do nothing once the watcher is gone.
    platform::LifetimeGuard guard_;
};

}  // namespace nimbra
