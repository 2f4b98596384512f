#pragma once

// Which element of an application has the keyboard focus. Focus and window events arrive
// through libatspi's D-Bus connection on the GLib main context, which Qt's loop runs, and move
// each application's focus as they come; a poll that finds no such focus searches the
// application's active window, bounded. The focused element counts once it is laid out on a
// screen: a field read earlier may still lack its label or its frame. Only focus and window
// events are listened to: never the text events, which carry what is typed into password
// fields.
//
// Keeps the focus per application, by bus name, and the observers of each process's focus.
// Main thread only.

#include "atspi_hang_detection.h"
#include "atspi_objects.h"
#include "atspi_reads.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/lifetime_guard.h"

namespace platform::linux_desktop::atspi {

class FocusTracking final {
public:
    FocusTracking(Reads& reads, HangDetection& hangs) : reads_(reads), hangs_(hangs) {}
    ~FocusTracking();
    FocusTracking(const FocusTracking&) = delete;
    FocusTracking& operator=(const FocusTracking&) = delete;

    // Listens to libatspi's focus and window events from now on.
    void listen();
    // The application's focused element, once it has settled; none while it has none.
    Accessible focusedElement(AtspiAccessible* application);
    // Told of each newly focused element of the process, once per move.
    [[nodiscard]] Subscription observe(Pid pid, std::function<void(const Accessible& focused)> observer);

private:
    struct Focus {
        // The focus as the application's events told it and the top-level window that holds
        // it (found once per focus).
        Accessible focused;
        Accessible focusedWindow;
        bool placed = false;
        Accessible lastReported;
        double noFocusUntil = 0;
    };
    struct Observer {
        Pid pid;
        std::function<void(const Accessible&)> callback;
    };

    Focus* focusOf(AtspiAccessible* accessible);
    void place(Focus& focus);
    static void moveTo(Focus& focus, Accessible focused);
    bool settled(const Focus& focus);
    bool isActiveWindow(AtspiAccessible* window);
    Accessible focusedIn(AtspiAccessible* window);
    static void eventArrived(AtspiEvent* event, void* data);
    void handle(const AtspiEvent& event);
    void report(Focus& focus);

    Reads& reads_;
    HangDetection& hangs_;
    std::map<std::string, Focus> focusByBusName_;
    std::map<int, Observer> observers_;
    int nextObserver_ = 0;
    AtspiEventListener* listener_ = nullptr;
    LifetimeGuard guard_;  // watched by the observers' subscriptions
};

}  // namespace platform::linux_desktop::atspi
