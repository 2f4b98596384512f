#include "atspi_focus_tracking.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "linux_log.h"

namespace platform::linux_desktop::atspi {
namespace {

// Bounds of the fallback search for the focused element.
constexpr int maxWindows = 32;
constexpr int maxWalkedNodes = 250;
constexpr int maxParentSteps = 64;
// After a fallback search found no focus, the next one waits this long unless an event from
// the application says something changed.
constexpr double noFocusRetry = 1.0;

constexpr const char* eventTypes[] = {"object:state-changed:focused", "window:activate", "window:deactivate"};

}  // namespace

FocusTracking::~FocusTracking()
{
    if (listener_) {
        for (const char* type : eventTypes)
            atspi_event_listener_deregister(listener_, type, nullptr);
        g_object_unref(listener_);
    }
}

void FocusTracking::listen()
{
    if (listener_)
        return;
    // Deregistered in the destructor, so the events never reach a tracker that is gone.
    listener_ = atspi_event_listener_new(&FocusTracking::eventArrived, this, nullptr);
    for (const char* type : eventTypes) {
        GError* error = nullptr;
        if (!atspi_event_listener_register(listener_, type, &error)) {
            qCWarning(lcAtspi) << "cannot listen to" << type << (error ? error->message : "");
            g_clear_error(&error);
        }
    }
}

Subscription FocusTracking::observe(Pid pid, std::function<void(const Accessible&)> observer)
{
    const int id = nextObserver_++;
    observers_.emplace(id, Observer{pid, std::move(observer)});
    return Subscription([owner = guard_.watch(this), id] {
        if (auto* tracking = owner.lock())
            tracking->observers_.erase(id);
    });
}

FocusTracking::Focus* FocusTracking::focusOf(AtspiAccessible* accessible)
{
    const char* name = accessible ? busNameOf(accessible) : nullptr;
    return name ? &focusByBusName_[name] : nullptr;
}

// Finds the top-level window of the focused element.
void FocusTracking::place(Focus& focus)
{
    if (focus.placed)
        return;
    focus.focusedWindow = nullptr;
    Accessible current = focus.focused;
    for (int step = 0; step < maxParentSteps && current; ++step) {
        Accessible up = reads_.parent(current.get());
        if (!up)
            return;
        if (reads_.role(up.get()) == ATSPI_ROLE_APPLICATION) {
            focus.focusedWindow = current;
            focus.placed = true;
            return;
        }
        current = up;
    }
}

void FocusTracking::moveTo(Focus& focus, Accessible focused)
{
    focus.focused = std::move(focused);
    focus.placed = false;
    focus.focusedWindow = nullptr;
}

// Whether the focused element is ready to be reported: as soon as it is laid out, so that it
// has a frame, whether or not its page is still loading (a page may never finish). A later
// poll looks again at one that is not.
bool FocusTracking::settled(const Focus& focus)
{
    const auto& where = reads_.extents(focus.focused.get());
    return !hangs_.hangs(focus.focused.get()) && (!where.hasComponent || where.rect);
}

bool FocusTracking::isActiveWindow(AtspiAccessible* window)
{
    const auto states = reads_.stateSet(window);
    return states && states->has(ATSPI_STATE_ACTIVE);
}

Accessible FocusTracking::focusedIn(AtspiAccessible* window)
{
    if (AtspiCollection* collection = reads_.interfaceOf(window, &atspi_accessible_get_collection_iface)) {
        GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
        const AtspiStateType focused = ATSPI_STATE_FOCUSED;
        g_array_append_val(wanted, focused);
        AtspiStateSet* states = atspi_state_set_new(wanted);
        g_array_free(wanted, TRUE);
        AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr,
                                                    ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                                    nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
        g_object_unref(states);
        GArray* matches = nullptr;
        hangs_.call(window, [&](GError** error) {
            matches = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE,
                                                   error);
        });
        g_object_unref(rule);
        g_object_unref(collection);
        Accessible found;
        if (matches) {
            for (guint i = 0; i < matches->len; ++i) {
                auto* match = g_array_index(matches, AtspiAccessible*, i);
                if (!found)
                    found = retain(match);
                g_object_unref(match);
            }
            g_array_free(matches, TRUE);
            return found;
        }
        // Collection failed (some toolkits announce it without serving it): walk.
    }
    // A bounded walk over what is showing, breadth first.
    std::vector<Accessible> queue{retain(window)};
    for (std::size_t next = 0; next < queue.size() && next < std::size_t(maxWalkedNodes); ++next) {
        AtspiAccessible* node = queue[next].get();
        const auto states = reads_.stateSet(node);
        if (!states)
            return nullptr;
        if (next > 0 && states->has(ATSPI_STATE_FOCUSED))
            return queue[next];
        if (next > 0 && !states->has(ATSPI_STATE_SHOWING))
            continue;
        const int count = std::min(reads_.childCount(node), maxWalkedNodes);
        for (int i = 0; i < count && queue.size() < std::size_t(maxWalkedNodes); ++i) {
            if (auto item = reads_.child(node, i))
                queue.push_back(std::move(item));
        }
    }
    return nullptr;
}

Accessible FocusTracking::focusedElement(AtspiAccessible* application)
{
    Focus* focus = focusOf(application);
    if (!focus)
        return nullptr;
    // The application's focus and its windows answer through one bus name: one hang stops all.
    if (hangs_.hangsAskingAgain(application))
        return nullptr;
    // The focus its events reported, while it still holds the focus in an active window.
    if (focus->focused) {
        const auto states = reads_.stateSet(focus->focused.get());
        if (hangs_.hangs(application))
            return nullptr;
        if (states && states->has(ATSPI_STATE_FOCUSED)) {
            place(*focus);
            if (focus->focusedWindow && isActiveWindow(focus->focusedWindow.get()))
                return settled(*focus) ? focus->focused : nullptr;
            if (hangs_.hangs(application))
                return nullptr;
        }
    }
    if (secondsNow() < focus->noFocusUntil)
        return nullptr;
    // Else a search of its active window.
    const int windows = std::min(reads_.childCount(application), maxWindows);
    for (int i = 0; i < windows && !hangs_.hangs(application); ++i) {
        auto window = reads_.child(application, i);
        if (!window || !isActiveWindow(window.get()))
            continue;
        if (auto found = focusedIn(window.get())) {
            moveTo(*focus, found);
            return settled(*focus) ? found : nullptr;
        }
    }
    focus->noFocusUntil = secondsNow() + noFocusRetry;
    return nullptr;
}

void FocusTracking::eventArrived(AtspiEvent* event, void* data)
{
    static_cast<FocusTracking*>(data)->handle(*event);
    g_boxed_free(atspi_event_get_type(), event);
}

void FocusTracking::handle(const AtspiEvent& event)
{
    if (!event.source || !event.type)
        return;
    Focus* focus = focusOf(event.source);
    if (!focus)
        return;
    const std::string_view type = event.type;
    focus->noFocusUntil = 0;
    if (type.starts_with("object:state-changed:focused")) {
        if (event.detail1 != 1)
            return;
        if (!sameObject(focus->focused.get(), event.source))
            moveTo(*focus, retain(event.source));
        report(*focus);
    } else if (type == "window:activate") {
        if (focus->focused && sameObject(focus->focusedWindow.get(), event.source))
            report(*focus);
    } else if (type == "window:deactivate") {
        focus->lastReported = nullptr;
    }
}

// Tells the process's observers of a newly focused element, once per move: some toolkits
// announce each focus twice. An element that has not settled yet is left to the poll.
void FocusTracking::report(Focus& focus)
{
    const Accessible focused = focus.focused;
    if (sameObject(focus.lastReported.get(), focused.get()))
        return;
    const auto pid = hangs_.pidOf(focused.get());
    if (!pid)
        return;
    std::vector<int> listening;
    for (const auto& [id, observer] : observers_) {
        if (observer.pid == *pid)
            listening.push_back(id);
    }
    // Nothing is asked of an application nobody watches: one starting up may not answer.
    if (listening.empty() || !settled(focus))
        return;
    focus.lastReported = focused;
    for (int id : listening) {
        // An observer may cancel itself or another one while it runs.
        auto it = observers_.find(id);
        if (it != observers_.end()) {
            auto callback = it->second.callback;
            callback(focused);
        }
    }
}

}  // namespace platform::linux_desktop::atspi
