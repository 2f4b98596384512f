// GLib, GIO and libatspi come before Qt: Qt's "signals" keyword would break their headers.
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gio/gio.h>

#include "atspi_accessibility.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcAtspi, "nimbra.atspi", QtWarningMsg)

namespace platform::linux_desktop {
namespace {

using Accessible = std::shared_ptr<AtspiAccessible>;
using Clock = std::chrono::steady_clock;

// Calls into an application without a time-out of its own wait this long; libatspi's own
// default, without its grace period for applications it has just met.
constexpr double defaultTimeout = 0.8;
// How long a bus status read or a liveness check may take; the bus launcher answers in
// well under a millisecond.
constexpr int busCallTimeoutMs = 500;
// Each step of the check of the accessibility bus (its launcher's answers, connecting to an
// address, the registry's answer) may take this long, off the main thread: a registry that is
// started on demand takes a moment on a busy machine.
constexpr int probeStepMs = 2000;
// How long the program waits at its start for that check: the toolkit connects its own
// windows to the bus as soon as the first one is made, and waits on the bus while it does.
constexpr std::chrono::milliseconds toolkitBudget{250};
// A check that found no working address is made again no sooner than this, unless the bus's
// status changed.
constexpr double probeRetry = 1.0;
// Bounds of the fallback search for the focused element.
constexpr int maxWindows = 32;
constexpr int maxWalkedNodes = 250;
constexpr int maxParentSteps = 64;
// After a fallback search found no focus, the next one waits this long unless an event
// from the application says something changed.
constexpr double noFocusRetry = 1.0;

const char* const rootPath = "/org/a11y/atspi/accessible/root";

Accessible adopt(AtspiAccessible* accessible)
{
    return accessible ? Accessible(accessible, [](AtspiAccessible* a) { g_object_unref(a); }) : nullptr;
}

Accessible retain(AtspiAccessible* accessible)
{
    return accessible ? adopt(static_cast<AtspiAccessible*>(g_object_ref(accessible))) : nullptr;
}

const char* busNameOf(AtspiAccessible* accessible)
{
    auto* object = ATSPI_OBJECT(accessible);
    return object->app && object->app->bus_name ? object->app->bus_name : nullptr;
}

// Two handles name one object when they are the same path of the same bus connection.
bool sameObject(AtspiAccessible* a, AtspiAccessible* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const char* busA = busNameOf(a);
    const char* busB = busNameOf(b);
    const char* pathA = ATSPI_OBJECT(a)->path;
    const char* pathB = ATSPI_OBJECT(b)->path;
    return busA && busB && pathA && pathB && std::strcmp(busA, busB) == 0 && std::strcmp(pathA, pathB) == 0;
}

std::string validUtf8(const char* text)
{
    if (!text)
        return {};
    if (g_utf8_validate(text, -1, nullptr))
        return text;
    gchar* repaired = g_utf8_make_valid(text, -1);
    std::string result = repaired;
    g_free(repaired);
    return result;
}

std::optional<std::string> takeText(gchar* text)
{
    if (!text)
        return std::nullopt;
    std::string result = validUtf8(text);
    g_free(text);
    return result;
}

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
        return isApplication ? element->pid == pid : sameObject(accessible.get(), element->accessible.get());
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

class StateSet {
public:
    explicit StateSet(AtspiStateSet* set) : set_(set) {}
    ~StateSet()
    {
        if (set_)
            g_object_unref(set_);
    }
    StateSet(const StateSet&) = delete;
    StateSet& operator=(const StateSet&) = delete;
    StateSet(StateSet&& other) noexcept : set_(std::exchange(other.set_, nullptr)) {}
    bool has(AtspiStateType state) const { return set_ && atspi_state_set_contains(set_, state); }

private:
    AtspiStateSet* set_;
};

// --- the accessibility bus, checked before anything uses it ---------------------------------
//
// libatspi stops the process (g_error) when the address it was given leads nowhere, and it
// and the toolkit both wait up to 25 s on a bus daemon that does not answer. So the addresses
// are tried first, off the main thread, each step under a time-out, and only an address whose
// bus and registry answer is handed on.

enum class AddressAnswer { works, refused, silent };

// Connects to the address (the bus says hello) and asks the registry for its desktop, each
// under the step's time-out. GIO rather than libdbus: libdbus's own time-out does not hold
// while a bus that took the connection never finishes the handshake.
AddressAnswer tryAddress(const std::string& address, const std::atomic<bool>& cancelled)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    struct Step {
        bool done = false;
        GObject* source = nullptr;
        GAsyncResult* result = nullptr;
    };
    const auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* step = static_cast<Step*>(data);
        step->source = source;
        step->result = G_ASYNC_RESULT(g_object_ref(result));
        step->done = true;
    };
    // Runs the context until the step is done; past its time, or when the check is called
    // off, the step is cancelled, which ends it at once.
    const auto await = [&](Step& step) {
        const gint64 deadline = g_get_monotonic_time() + gint64(probeStepMs) * 1000;
        GSource* tick = g_timeout_source_new(20);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        while (!step.done) {
            if (cancelled || g_get_monotonic_time() >= deadline)
                g_cancellable_cancel(cancellable);
            g_main_context_iteration(context, TRUE);
        }
        g_source_destroy(tick);
        g_source_unref(tick);
    };
    const auto answerOf = [&](GError* error) {
        const bool silent = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
            || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT);
        return silent ? AddressAnswer::silent : AddressAnswer::refused;
    };

    AddressAnswer answer = AddressAnswer::works;
    GError* error = nullptr;
    Step connecting;
    g_dbus_connection_new_for_address(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, finished, &connecting);
    await(connecting);
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(connecting.result, &error);
    g_object_unref(connecting.result);
    if (!bus) {
        answer = answerOf(error);
        g_clear_error(&error);
    } else {
        Step asking;
        g_dbus_connection_call(bus, "org.a11y.atspi.Registry", rootPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, probeStepMs, cancellable, finished, &asking);
        await(asking);
        GVariant* reply = g_dbus_connection_call_finish(bus, asking.result, &error);
        g_object_unref(asking.result);
        if (reply) {
            g_variant_unref(reply);
        } else {
            answer = answerOf(error);
            g_clear_error(&error);
        }
        g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}

// The address an X client put on the root window, where libatspi and the toolkit look first.
std::optional<std::string> rootWindowAddress()
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    std::optional<std::string> address;
    if (!xcb_connection_has_error(x)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        auto* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, 10, "AT_SPI_BUS"), nullptr);
        if (atom && atom->atom != XCB_NONE) {
            auto* reply = xcb_get_property_reply(
                x, xcb_get_property(x, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
            if (reply && reply->format == 8 && xcb_get_property_value_length(reply) > 0)
                address.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                                std::size_t(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        std::free(atom);
    }
    xcb_disconnect(x);
    return address;
}

// What one check of the accessibility bus found.
struct BusProbe {
    // The launcher answered (or there is none), and what it said.
    bool launcherAnswers = false;
    std::optional<bool> enabled;
    // The first address whose bus and registry answer.
    std::optional<std::string> address;
    // An address was found whose bus took the connection and then said nothing.
    bool silentAddress = false;
};

std::optional<std::string> launcherCall(GDBusConnection* session, const char* interface, const char* method,
                                        GVariant* parameters, const GVariantType* replyType, BusProbe& probe,
                                        GVariant** value)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", interface, method,
                                                  parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
                                                  probeStepMs, nullptr, &error);
    if (!reply) {
        // No launcher at all answers at once, and nothing waits on it.
        const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
            || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        probe.launcherAnswers = probe.launcherAnswers || absent;
        std::string message = error ? error->message : "";
        g_clear_error(&error);
        return message;
    }
    probe.launcherAnswers = true;
    *value = reply;
    return std::nullopt;
}

// Off the main thread: the launcher's status and address, and which of the addresses works.
BusProbe probeBus(GDBusConnection* session, const std::vector<std::string>& fixedAddresses,
                  const std::atomic<bool>& cancelled)
{
    BusProbe probe;
    std::vector<std::string> addresses = fixedAddresses;
    if (session) {
        GVariant* reply = nullptr;
        if (!launcherCall(session, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), probe, &reply)) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            probe.enabled = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        // Asked only while the bus is on: asking starts it.
        if (probe.enabled == true && !cancelled) {
            probe.launcherAnswers = false;
            if (!launcherCall(session, "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), probe, &reply)) {
                const gchar* address = nullptr;
                g_variant_get(reply, "(&s)", &address);
                if (address && *address)
                    addresses.emplace_back(address);
                g_variant_unref(reply);
            }
        }
    } else {
        probe.launcherAnswers = true;  // no session bus: nothing to wait on
    }
    for (const auto& address : addresses) {
        if (cancelled)
            break;
        const AddressAnswer answer = tryAddress(address, cancelled);
        probe.silentAddress = probe.silentAddress || answer == AddressAnswer::silent;
        if (answer == AddressAnswer::works && !probe.address)
            probe.address = address;
    }
    return probe;
}

bool isTimeout(const GError* error)
{
    return error && error->message
        && (std::strstr(error->message, "NoReply") || std::strstr(error->message, "Timeout")
            || std::strstr(error->message, "timed out"));
}

}  // namespace

struct AtspiAccessibility::Impl : std::enable_shared_from_this<Impl> {
    // What the backend knows of one application on the bus, by its bus name.
    struct App {
        std::optional<Pid> pid;
        double timeout = defaultTimeout;
        // It let a call time out; nothing is asked of it until the ping answers.
        bool unresponsive = false;
        DBusPendingCall* ping = nullptr;
        // The focus as its events told it and the top-level window that holds it (found once
        // per focus).
        Accessible focused;
        Accessible focusedWindow;
        bool placed = false;
        Accessible lastReported;
        double noFocusUntil = 0;
    };

    struct Observer {
        Pid pid;
        std::function<void(const AXElement&)> callback;
    };

    struct PingContext {
        std::weak_ptr<Impl> impl;
        std::string busName;
    };

    // A check of the bus under way on a thread of its own, and what it found.
    struct Probe {
        std::thread thread;
        std::atomic<bool> cancelled = false;
        std::mutex mutex;
        std::condition_variable done;
        std::optional<BusProbe> result;
    };

    PromptTexts texts;
    GDBusConnection* session = nullptr;
    // The bus's enabled status as last read, kept current by the bus launcher's change
    // signals, so the frequent trust checks cost no round trip.
    std::optional<bool> knownEnabled;
    guint statusSignal = 0;
    guint launcherSignal = 0;
    std::shared_ptr<Probe> probe;
    double probeStarted = -1e9;
    bool statusChangedSinceProbe = false;
    // The address that the last check found working, for libatspi.
    std::optional<std::string> workingAddress;
    // A trust check asked for the prompt while the bus's status was not known yet.
    bool promptWanted = false;
    bool atspiReady = false;
    // libatspi could not be started; it cannot be started twice, and any call into it would
    // stop the process.
    bool atspiFailed = false;
    // The bus daemon itself let a call time out: nothing is asked of anyone until it answers
    // the ping.
    bool busUnresponsive = false;
    DBusPendingCall* busPing = nullptr;
    AtspiEventListener* listener = nullptr;
    QTimer* pump = nullptr;
    std::map<std::string, App> apps;
    std::map<Pid, Accessible> applicationByPid;
    std::map<Pid, double> timeoutByPid;
    std::map<int, Observer> observers;
    int nextObserver = 0;
    std::map<int, std::function<void()>> trustObservers;
    bool trustTellingPosted = false;
    int appliedTimeoutMs = -1;
    QPointer<QMessageBox> prompt;

    ~Impl()
    {
        finishProbe();
        if (busPing) {
            dbus_pending_call_cancel(busPing);
            dbus_pending_call_unref(busPing);
        }
        for (auto& [name, app] : apps) {
            if (app.ping) {
                dbus_pending_call_cancel(app.ping);
                dbus_pending_call_unref(app.ping);
            }
        }
        if (listener) {
            atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
            atspi_event_listener_deregister(listener, "window:activate", nullptr);
            atspi_event_listener_deregister(listener, "window:deactivate", nullptr);
            g_object_unref(listener);
        }
        delete pump;
        delete prompt.data();
        if (session) {
            if (statusSignal)
                g_dbus_connection_signal_unsubscribe(session, statusSignal);
            if (launcherSignal)
                g_dbus_connection_signal_unsubscribe(session, launcherSignal);
            g_object_unref(session);
        }
    }

    // --- the accessibility bus -------------------------------------------------------------

    // The session bus, when this session has one. No bus is started for the asking.
    GDBusConnection* sessionBus()
    {
        if (session)
            return session;
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            std::error_code error;
            if (!runtime || !std::filesystem::exists(std::filesystem::path(runtime) / "bus", error))
                return nullptr;
        }
        GError* error = nullptr;
        session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!session) {
            qCInfo(lcAtspi) << "no session bus:" << (error ? error->message : "");
            g_clear_error(&error);
        }
        return session;
    }

    // Starts a check of the bus when none is under way and the last one is old enough (or
    // the bus's status changed since).
    void startProbe()
    {
        if (probe && probe->thread.joinable()) {
            if (!awaitProbe(std::chrono::milliseconds(0)))
                return;  // still under way
            takeProbe();
        }
        if (probe && !statusChangedSinceProbe && (workingAddress || now() - probeStarted < probeRetry))
            return;
        finishProbe();
        statusChangedSinceProbe = false;
        probeStarted = now();
        std::vector<std::string> fixed;
        if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address)
            fixed.emplace_back(address);
        if (auto address = rootWindowAddress())
            fixed.push_back(std::move(*address));
        auto* bus = sessionBus();
        if (bus)
            watchBusStatus(bus);
        probe = std::make_shared<Probe>();
        probe->thread = std::thread([state = probe, bus = bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr,
                                     fixed = std::move(fixed), weak = weak_from_this()] {
            auto result = probeBus(bus, fixed, state->cancelled);
            if (bus)
                g_object_unref(bus);
            {
                std::lock_guard lock(state->mutex);
                state->result = std::move(result);
            }
            state->done.notify_all();
            // The application outlives every desktop, and so every check.
            if (auto* application = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(application, [weak] {
                    if (auto impl = weak.lock())
                        impl->takeProbe();
                }, Qt::QueuedConnection);
            }
        });
    }

    // Waits for the check under way, at most the given time; whether it is done.
    bool awaitProbe(std::chrono::milliseconds budget)
    {
        if (!probe)
            return false;
        std::unique_lock lock(probe->mutex);
        return probe->done.wait_for(lock, budget, [&] { return probe->result.has_value(); });
    }

    // Takes in what the last check found, once.
    void takeProbe()
    {
        if (!probe)
            return;
        std::optional<BusProbe> found;
        {
            std::lock_guard lock(probe->mutex);
            if (!probe->result || probe->thread.get_id() == std::thread::id())
                return;
            found = probe->result;
        }
        finishProbe();
        if (found->enabled && !statusChangedSinceProbe)
            knownEnabled = found->enabled;
        if (found->address)
            workingAddress = found->address;
        qCInfo(lcAtspi) << "accessibility bus:" << (found->address ? found->address->c_str() : "no working address")
                        << (found->silentAddress ? "(one address did not answer)" : "");
        if (knownEnabled == false && promptWanted) {
            promptWanted = false;
            enableBus();
            showPrompt();
        }
        trustMayHaveChanged();
    }

    // Tells the trust's observers, from the main loop and once for the changes until then:
    // the signals and the check's end come while the backend is in the middle of something.
    void trustMayHaveChanged()
    {
        auto* application = QCoreApplication::instance();
        if (trustObservers.empty() || trustTellingPosted || !application)
            return;
        trustTellingPosted = true;
        QMetaObject::invokeMethod(application, [weak = weak_from_this()] {
            auto impl = weak.lock();
            if (!impl)
                return;
            impl->trustTellingPosted = false;
            std::vector<int> ids;
            for (const auto& [id, observer] : impl->trustObservers)
                ids.push_back(id);
            for (int id : ids) {
                auto it = impl->trustObservers.find(id);
                if (it != impl->trustObservers.end()) {
                    auto observer = it->second;
                    observer();
                }
            }
        }, Qt::QueuedConnection);
    }

    // Ends the check's thread, which is at most one step of it away.
    void finishProbe()
    {
        if (!probe || !probe->thread.joinable())
            return;
        probe->cancelled = true;
        probe->thread.join();
    }

    // The toolkit makes its own windows accessible over the same bus, and when the first one
    // is made it connects there and waits for the bus's answer on the main thread, however
    // long that takes. When the check cannot show the bus answering, the toolkit is handed a
    // connection that failed instead, under the name it connects by, so it waits on nothing:
    // this program's own windows are then not on the bus until the next start.
    void guardToolkitConnection(bool checked)
    {
        static bool guarded = false;
        if (guarded || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())
            || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        guarded = true;
        std::optional<BusProbe> found;
        if (checked) {
            std::lock_guard lock(probe->mutex);
            found = probe->result;
        }
        if (found && found->launcherAnswers && !found->silentAddress)
            return;
        qCWarning(lcAtspi) << "the accessibility bus does not answer: the program's own windows stay off it";
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/dev/null/no-accessibility-bus"), QStringLiteral("a11y"));
        // A launcher that does not answer would hold the toolkit's reading of its status too;
        // told that accessibility is on, the toolkit reads nothing.
        const bool holdStatus = (!found || !found->launcherAnswers) && !qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        if (holdStatus)
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        QAccessible::isActive();  // makes the toolkit's bridge now, over the failed connection
        if (holdStatus)
            qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    }

    // Subscribed before the first read, so no change after that read goes unseen. A new or
    // vanished launcher forgets what was read.
    void watchBusStatus(GDBusConnection* bus)
    {
        if (statusSignal)
            return;
        statusSignal = g_dbus_connection_signal_subscribe(
            bus, "org.a11y.Bus", "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/a11y/bus",
            "org.a11y.Status", G_DBUS_SIGNAL_FLAGS_NONE, &Impl::busStatusChanged, this, nullptr);
        launcherSignal = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            "org.a11y.Bus", G_DBUS_SIGNAL_FLAGS_NONE, &Impl::launcherChanged, this, nullptr);
    }

    static void busStatusChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
            impl->knownEnabled.reset();
            impl->trustMayHaveChanged();
            return;
        }
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        GVariant* invalidated = g_variant_get_child_value(parameters, 2);
        impl->statusChangedSinceProbe = true;
        gboolean enabled = FALSE;
        if (g_variant_lookup(changed, "IsEnabled", "b", &enabled)) {
            impl->knownEnabled = enabled != FALSE;
        } else {
            const gchar** names = g_variant_get_strv(invalidated, nullptr);
            for (const gchar** name = names; name && *name; ++name) {
                if (std::strcmp(*name, "IsEnabled") == 0)
                    impl->knownEnabled.reset();
            }
            g_free(names);
        }
        g_variant_unref(changed);
        g_variant_unref(invalidated);
        impl->trustMayHaveChanged();
    }

    static void launcherChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        impl->knownEnabled.reset();
        impl->statusChangedSinceProbe = true;
        impl->workingAddress.reset();
        impl->trustMayHaveChanged();
    }

    void enableBus()
    {
        if (!session)
            return;
        g_dbus_connection_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                               g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, busCallTimeoutMs, nullptr, nullptr, nullptr);
    }

    void showPrompt()
    {
        if (prompt)
            return;
        // Titled with the program's name, as its other alerts are; the heading goes inside.
        prompt = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                                 QString::fromStdString(texts.title), QMessageBox::Ok);
        prompt->setInformativeText(QString::fromStdString(texts.message));
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        prompt->setWindowModality(Qt::NonModal);
        prompt->show();
    }

    bool startAtspi()
    {
        if (atspiReady)
            return true;
        if (atspiFailed)
            return false;
        if (!workingAddress) {
            startProbe();
            return false;
        }
        // libatspi takes the address from here before it looks anywhere else; only while it
        // connects, so that no program started later inherits it.
        g_setenv("AT_SPI_BUS_ADDRESS", workingAddress->c_str(), TRUE);
        const int started = atspi_init();
        g_unsetenv("AT_SPI_BUS_ADDRESS");
        if (started > 1) {
            qCWarning(lcAtspi) << "the accessibility bus could not be joined";
            atspiFailed = true;
            return false;
        }
        atspiReady = true;
        applyTimeout(defaultTimeout);
        listener = atspi_event_listener_new(&Impl::eventArrived, this, nullptr);
        for (const char* type : {"object:state-changed:focused", "window:activate", "window:deactivate"}) {
            GError* error = nullptr;
            if (!atspi_event_listener_register(listener, type, &error)) {
                qCWarning(lcAtspi) << "cannot listen to" << type << (error ? error->message : "");
                g_clear_error(&error);
            }
        }
        // libatspi's messages arrive on the GLib main context; Qt's loop runs it unless Qt
        // was built or started without GLib, and then a timer does.
        auto* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
            pump = new QTimer;
            QObject::connect(pump, &QTimer::timeout, [] {
                for (int round = 0; round < 64 && g_main_context_iteration(nullptr, FALSE); ++round) {
                }
            });
            pump->start(10);
        }
        return true;
    }

    // --- calls into applications ----------------------------------------------------------

    App* appOf(AtspiAccessible* accessible)
    {
        const char* name = accessible ? busNameOf(accessible) : nullptr;
        return name ? &apps[name] : nullptr;
    }

    void applyTimeout(double seconds)
    {
        const int milliseconds = static_cast<int>(seconds * 1000);
        if (milliseconds != appliedTimeoutMs) {
            atspi_set_timeout(milliseconds, 0);
            appliedTimeoutMs = milliseconds;
        }
    }

    // Makes one call into the accessible's application under its time-out. False without
    // calling when the application is known to hang, and false when the call failed.
    template <class Call>
    bool guarded(AtspiAccessible* accessible, Call&& call)
    {
        if (!atspiReady || !accessible)
            return false;
        if (busUnresponsive) {
            pingBus();
            return false;
        }
        App* app = appOf(accessible);
        if (!app)
            return false;
        if (app->unresponsive) {
            sendPing(busNameOf(accessible), *app);
            return false;
        }
        applyTimeout(app->timeout);
        GError* error = nullptr;
        const auto started = Clock::now();
        call(&error);
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        const bool failed = error != nullptr;
        // A timed-out read often answers an empty value instead of an error: the clock tells.
        if (elapsed >= app->timeout * 0.9 || isTimeout(error)) {
            qCInfo(lcAtspi) << busNameOf(accessible) << "did not answer within" << app->timeout << "s";
            app->unresponsive = true;
            sendPing(busNameOf(accessible), *app);
            // Or the bus between did not: until it says otherwise, nobody is asked anything.
            suspectBus();
            g_clear_error(&error);
            return false;
        }
        if (failed) {
            qCDebug(lcAtspi) << "call failed:" << error->message;
            g_clear_error(&error);
        }
        return !failed;
    }

    // Asks the application, without waiting, to answer a call that its main loop handles;
    // its answer makes it responsive again.
    void sendPing(const char* busName, App& app)
    {
        if (app.ping || !busName)
            return;
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus)
            return;
        DBusMessage* message =
            dbus_message_new_method_call(busName, rootPath, "org.freedesktop.DBus.Properties", "Get");
        const char* interface = "org.a11y.atspi.Accessible";
        const char* property = "ChildCount";
        dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
        DBusPendingCall* pending = nullptr;
        const bool sent = dbus_connection_send_with_reply(bus, message, &pending, DBUS_TIMEOUT_INFINITE);
        dbus_message_unref(message);
        if (!sent || !pending)
            return;
        app.ping = pending;
        auto* context = new PingContext{weak_from_this(), busName};
        dbus_pending_call_set_notify(pending, &Impl::pingAnswered, context,
                                     [](void* data) { delete static_cast<PingContext*>(data); });
    }

    void suspectBus()
    {
        qCInfo(lcAtspi) << "the accessibility bus may not answer";
        busUnresponsive = true;
        pingBus();
    }

    // Asks the bus daemon itself, without waiting, for its id; its answer clears the suspicion.
    void pingBus()
    {
        if (busPing)
            return;
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus)
            return;
        DBusMessage* message = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId");
        DBusPendingCall* pending = nullptr;
        const bool sent = dbus_connection_send_with_reply(bus, message, &pending, DBUS_TIMEOUT_INFINITE);
        dbus_message_unref(message);
        if (!sent || !pending)
            return;
        busPing = pending;
        auto* context = new std::weak_ptr<Impl>(weak_from_this());
        dbus_pending_call_set_notify(pending, &Impl::busAnswered, context,
                                     [](void* data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
    }

    static void busAnswered(DBusPendingCall* pending, void* data)
    {
        if (DBusMessage* reply = dbus_pending_call_steal_reply(pending))
            dbus_message_unref(reply);
        auto impl = static_cast<std::weak_ptr<Impl>*>(data)->lock();
        if (!impl || impl->busPing != pending)
            return;
        dbus_pending_call_unref(pending);
        impl->busPing = nullptr;
        if (impl->busUnresponsive)
            qCInfo(lcAtspi) << "the accessibility bus answers again";
        impl->busUnresponsive = false;
    }

    static void pingAnswered(DBusPendingCall* pending, void* data)
    {
        const auto* context = static_cast<PingContext*>(data);
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        // Any answer from the application itself counts; the bus answering for it (no such
        // name, no reply) does not.
        bool answered = false;
        if (reply) {
            const char* error = dbus_message_get_error_name(reply);
            answered = !error || (std::strcmp(error, DBUS_ERROR_NO_REPLY) != 0
                                  && std::strcmp(error, DBUS_ERROR_SERVICE_UNKNOWN) != 0
                                  && std::strcmp(error, DBUS_ERROR_NAME_HAS_NO_OWNER) != 0);
            dbus_message_unref(reply);
        }
        auto impl = context->impl.lock();
        if (!impl)
            return;
        auto it = impl->apps.find(context->busName);
        if (it == impl->apps.end() || it->second.ping != pending)
            return;
        dbus_pending_call_unref(pending);
        it->second.ping = nullptr;
        if (answered) {
            qCInfo(lcAtspi) << context->busName.c_str() << "answers again";
            it->second.unresponsive = false;
        }
    }

    // One of the object's interfaces; asking may be a call into its application.
    template <class Interface>
    Interface* interfaceOf(AtspiAccessible* accessible, Interface* (*get)(AtspiAccessible*))
    {
        Interface* found = nullptr;
        if (!guarded(accessible, [&](GError**) { found = get(accessible); }) && found) {
            g_object_unref(found);
            found = nullptr;
        }
        return found;
    }

    // Whether the application answers a call at all (it may have quit).
    bool answers(AtspiAccessible* accessible)
    {
        bool alive = false;
        guarded(accessible, [&](GError** error) {
            const int count = atspi_accessible_get_child_count(accessible, error);
            alive = count >= 0 && !*error;
        });
        if (!alive)
            return false;
        const auto states = stateSet(accessible);
        return states && !states->has(ATSPI_STATE_DEFUNCT);
    }

    // --- reads -------------------------------------------------------------------------------

    // Asked for twice by one look at a field (its role and its subrole), so kept for the turn.
    std::optional<AtspiRole> role(AtspiAccessible* accessible)
    {
        if (hangs(accessible))
            return std::nullopt;
        const auto key = keyOf(accessible);
        if (auto known = turn.roles.find(key); known != turn.roles.end())
            return known->second;
        AtspiRole role = ATSPI_ROLE_INVALID;
        std::optional<AtspiRole> read;
        if (guarded(accessible, [&](GError** error) { role = atspi_accessible_get_role(accessible, error); })
            && role != ATSPI_ROLE_INVALID)
            read = role;
        turn.roles.emplace(key, read);
        clearTurnCacheSoon();
        return read;
    }

    std::optional<StateSet> stateSet(AtspiAccessible* accessible)
    {
        AtspiStateSet* set = nullptr;
        guarded(accessible, [&](GError**) { set = atspi_accessible_get_state_set(accessible); });
        if (!set)
            return std::nullopt;
        StateSet states(set);
        // A timed-out or vanished object reads as "defunct" rather than failing.
        if (states.has(ATSPI_STATE_DEFUNCT))
            return std::nullopt;
        return states;
    }

    // A text the object answers with one call: its name, description or id.
    std::optional<std::string> text(AtspiAccessible* accessible, gchar* (*get)(AtspiAccessible*, GError**))
    {
        gchar* text = nullptr;
        if (!guarded(accessible, [&](GError** error) { text = get(accessible, error); })) {
            g_free(text);
            return std::nullopt;
        }
        return takeText(text);
    }

    // Where an object is: none while it is not laid out yet (a page being built answers -1 or
    // an empty size). A place off every screen is a place all the same: a field scrolled out of
    // sight is still where it is.
    struct Extents {
        bool hasComponent = false;
        std::optional<AtspiRect> rect;
    };

    // One poll asks for several attributes and for the position and the size of one
    // element; they come from one call each, kept until the main loop turns.
    struct TurnCache {
        std::map<std::string, std::map<std::string, std::string>> attributes;
        std::map<std::string, Extents> extents;
        std::map<std::string, std::optional<AtspiRole>> roles;
    };
    TurnCache turn;
    bool turnClearScheduled = false;

    static std::string keyOf(AtspiAccessible* accessible)
    {
        const char* bus = busNameOf(accessible);
        const char* path = ATSPI_OBJECT(accessible)->path;
        return std::string(bus ? bus : "") + '\n' + (path ? path : "");
    }

    void clearTurnCacheSoon()
    {
        if (turnClearScheduled)
            return;
        turnClearScheduled = true;
        QTimer::singleShot(0, [weak = weak_from_this()] {
            if (auto impl = weak.lock()) {
                impl->turn = {};
                impl->turnClearScheduled = false;
            }
        });
    }

    // An application that stopped answering answers nothing, also from what it said before.
    bool hangs(AtspiAccessible* accessible)
    {
        App* app = appOf(accessible);
        return app && app->unresponsive;
    }

    const std::map<std::string, std::string>& objectAttributes(AtspiAccessible* accessible)
    {
        static const std::map<std::string, std::string> nothing;
        if (hangs(accessible))
            return nothing;
        const auto key = keyOf(accessible);
        auto it = turn.attributes.find(key);
        if (it == turn.attributes.end()) {
            it = turn.attributes.emplace(key, readObjectAttributes(accessible)).first;
            clearTurnCacheSoon();
        }
        return it->second;
    }

    const Extents& extents(AtspiAccessible* accessible)
    {
        static const Extents unknown;
        if (hangs(accessible))
            return unknown;
        const auto key = keyOf(accessible);
        auto it = turn.extents.find(key);
        if (it == turn.extents.end()) {
            it = turn.extents.emplace(key, readExtents(accessible)).first;
            clearTurnCacheSoon();
        }
        return it->second;
    }

    std::map<std::string, std::string> readObjectAttributes(AtspiAccessible* accessible)
    {
        GHashTable* table = nullptr;
        std::map<std::string, std::string> result;
        guarded(accessible, [&](GError** error) { table = atspi_accessible_get_attributes(accessible, error); });
        if (!table)
            return result;
        GHashTableIter iter;
        gpointer key = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&iter, table);
        while (g_hash_table_iter_next(&iter, &key, &value))
            result.emplace(validUtf8(static_cast<const char*>(key)), validUtf8(static_cast<const char*>(value)));
        g_hash_table_unref(table);
        return result;
    }

    std::optional<std::string> objectAttribute(AtspiAccessible* accessible, std::initializer_list<const char*> keys)
    {
        const auto& attributes = objectAttributes(accessible);
        for (const char* key : keys) {
            auto it = attributes.find(key);
            if (it != attributes.end() && !it->second.empty())
                return it->second;
        }
        return std::nullopt;
    }

    std::optional<std::string> textContent(AtspiAccessible* accessible)
    {
        AtspiText* text = interfaceOf(accessible, &atspi_accessible_get_text_iface);
        if (!text)
            return std::nullopt;
        gint count = -1;
        gchar* content = nullptr;
        const bool ok =
            guarded(accessible, [&](GError** error) { count = atspi_text_get_character_count(text, error); })
            && count >= 0
            && guarded(accessible, [&](GError** error) { content = atspi_text_get_text(text, 0, count, error); });
        g_object_unref(text);
        if (!ok) {
            g_free(content);
            return std::nullopt;
        }
        return takeText(content);
    }

    static bool isLaidOut(const AtspiRect& rect)
    {
        return rect.width > 0 && rect.height > 0 && !(rect.x == -1 && rect.y == -1);
    }

    Extents readExtents(AtspiAccessible* accessible)
    {
        Extents result;
        AtspiComponent* component = interfaceOf(accessible, &atspi_accessible_get_component_iface);
        if (!component)
            return result;
        result.hasComponent = true;
        // Some browsers answer -1 on the first read of an object; the second read is right.
        for (int attempt = 0; attempt < 2 && !result.rect; ++attempt) {
            AtspiRect* rect = nullptr;
            if (!guarded(accessible, [&](GError** error) {
                    rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error);
                })) {
                g_free(rect);
                break;
            }
            if (rect && isLaidOut(*rect))
                result.rect = *rect;
            g_free(rect);
        }
        g_object_unref(component);
        return result;
    }

    Accessible labelledBy(AtspiAccessible* accessible)
    {
        GArray* relations = nullptr;
        guarded(accessible, [&](GError** error) { relations = atspi_accessible_get_relation_set(accessible, error); });
        if (!relations)
            return nullptr;
        Accessible label;
        for (guint i = 0; i < relations->len; ++i) {
            auto* relation = g_array_index(relations, AtspiRelation*, i);
            if (!label && atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY
                && atspi_relation_get_n_targets(relation) > 0)
                label = adopt(atspi_relation_get_target(relation, 0));
            g_object_unref(relation);
        }
        g_array_free(relations, TRUE);
        return label;
    }

    Accessible child(AtspiAccessible* parent, int index)
    {
        AtspiAccessible* found = nullptr;
        guarded(parent, [&](GError** error) { found = atspi_accessible_get_child_at_index(parent, index, error); });
        return adopt(found);
    }

    int childCount(AtspiAccessible* parent)
    {
        int count = 0;
        if (!guarded(parent, [&](GError** error) { count = atspi_accessible_get_child_count(parent, error); }))
            return 0;
        return std::max(count, 0);
    }

    // --- roles ------------------------------------------------------------------------------

    bool isSearchEntry(AtspiAccessible* accessible)
    {
        const auto& attributes = objectAttributes(accessible);
        auto type = attributes.find("text-input-type");
        auto roles = attributes.find("xml-roles");
        return (type != attributes.end() && type->second == "search")
            || (roles != attributes.end() && roles->second.find("searchbox") != std::string::npos);
    }

    bool hasEditableChild(AtspiAccessible* accessible)
    {
        const int count = std::min(childCount(accessible), 4);
        for (int i = 0; i < count; ++i) {
            auto item = child(accessible, i);
            auto itemRole = item ? role(item.get()) : std::nullopt;
            if (itemRole == ATSPI_ROLE_ENTRY || itemRole == ATSPI_ROLE_TEXT)
                return true;
        }
        return false;
    }

    std::optional<std::string> roleName(AtspiAccessible* accessible)
    {
        const auto atspiRole = role(accessible);
        if (!atspiRole)
            return std::nullopt;
        switch (*atspiRole) {
        case ATSPI_ROLE_PASSWORD_TEXT:
            return std::string(AX::secureTextFieldRole);
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TEXT: {
            const auto states = stateSet(accessible);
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

    // --- applications and focus --------------------------------------------------------------

    std::optional<Pid> pidOf(AtspiAccessible* accessible)
    {
        App* app = appOf(accessible);
        if (!app)
            return std::nullopt;
        if (!app->pid) {
            // Asked of the bus daemon, not of the application, under a time-out of the
            // program's own (libatspi's own call waits 25 s).
            const char* busName = busNameOf(accessible);
            DBusConnection* bus = atspi_get_a11y_bus();
            if (busUnresponsive || !busName || !bus) {
                pingBus();
                return std::nullopt;
            }
            DBusMessage* message = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                                "GetConnectionUnixProcessID");
            dbus_message_append_args(message, DBUS_TYPE_STRING, &busName, DBUS_TYPE_INVALID);
            DBusError error;
            dbus_error_init(&error);
            DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, busCallTimeoutMs, &error);
            dbus_message_unref(message);
            dbus_uint32_t pid = 0;
            const bool read = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
            if (reply)
                dbus_message_unref(reply);
            if (!read) {
                if (dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) || dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT))
                    suspectBus();
                dbus_error_free(&error);
                return std::nullopt;
            }
            app->pid = static_cast<Pid>(pid);
        }
        return app->pid;
    }

    // The application object of a process on the bus; none while it shows none.
    Accessible applicationFor(Pid pid)
    {
        if (!atspiReady)
            return nullptr;
        auto known = applicationByPid.find(pid);
        if (known != applicationByPid.end())
            return known->second;
        if (busUnresponsive) {
            pingBus();
            return nullptr;
        }
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return nullptr;
        const int count = childCount(desktop);
        Accessible found;
        for (int i = 0; i < count && !found; ++i) {
            auto application = child(desktop, i);
            if (application && pidOf(application.get()) == pid)
                found = application;
        }
        g_object_unref(desktop);
        if (found) {
            applicationByPid[pid] = found;
            if (auto timeout = timeoutByPid.find(pid); timeout != timeoutByPid.end())
                appOf(found.get())->timeout = timeout->second;
        }
        return found;
    }

    // Finds the top-level window of the focused element.
    void place(App& app)
    {
        if (app.placed)
            return;
        app.focusedWindow = nullptr;
        Accessible current = app.focused;
        for (int step = 0; step < maxParentSteps && current; ++step) {
            AtspiAccessible* parent = nullptr;
            guarded(current.get(), [&](GError** error) { parent = atspi_accessible_get_parent(current.get(), error); });
            Accessible up = adopt(parent);
            if (!up)
                return;
            const auto upRole = role(up.get());
            if (upRole == ATSPI_ROLE_APPLICATION) {
                app.focusedWindow = current;
                app.placed = true;
                return;
            }
            current = up;
        }
    }

    void focus(App& app, Accessible focused)
    {
        app.focused = std::move(focused);
        app.placed = false;
        app.focusedWindow = nullptr;
    }

    // Whether the focused element is ready to be reported: as soon as it is laid out, so that
    // it has a frame, whether or not its page is still loading (a page may never finish). A
    // later poll looks again at one that is not.
    bool settled(App& app)
    {
        const auto& where = extents(app.focused.get());
        return !app.unresponsive && (!where.hasComponent || where.rect);
    }

    bool isActiveWindow(AtspiAccessible* window)
    {
        const auto states = stateSet(window);
        return states && states->has(ATSPI_STATE_ACTIVE);
    }

    Accessible focusedIn(AtspiAccessible* window)
    {
        if (AtspiCollection* collection = interfaceOf(window, &atspi_accessible_get_collection_iface)) {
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
            guarded(window, [&](GError** error) {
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
            const auto states = stateSet(node);
            if (!states)
                return nullptr;
            if (next > 0 && states->has(ATSPI_STATE_FOCUSED))
                return queue[next];
            if (next > 0 && !states->has(ATSPI_STATE_SHOWING))
                continue;
            const int count = std::min(childCount(node), maxWalkedNodes);
            for (int i = 0; i < count && queue.size() < std::size_t(maxWalkedNodes); ++i) {
                if (auto item = child(node, i))
                    queue.push_back(std::move(item));
            }
        }
        return nullptr;
    }

    double now() const { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

    Accessible focusedElement(AtspiAccessible* application)
    {
        App* app = appOf(application);
        if (!app)
            return nullptr;
        if (app->unresponsive) {
            sendPing(busNameOf(application), *app);
            return nullptr;
        }
        // The focus its events reported, while it still holds the focus in an active window.
        if (app->focused) {
            const auto states = stateSet(app->focused.get());
            if (app->unresponsive)
                return nullptr;
            if (states && states->has(ATSPI_STATE_FOCUSED)) {
                place(*app);
                if (app->focusedWindow && isActiveWindow(app->focusedWindow.get()))
                    return settled(*app) ? app->focused : nullptr;
                if (app->unresponsive)
                    return nullptr;
            }
        }
        if (now() < app->noFocusUntil)
            return nullptr;
        // Else a search of its active window.
        const int windows = std::min(childCount(application), maxWindows);
        for (int i = 0; i < windows && !app->unresponsive; ++i) {
            auto window = child(application, i);
            if (!window || !isActiveWindow(window.get()))
                continue;
            if (auto found = focusedIn(window.get())) {
                focus(*app, found);
                return settled(*app) ? found : nullptr;
            }
        }
        app->noFocusUntil = now() + noFocusRetry;
        return nullptr;
    }

    // --- events ---------------------------------------------------------------------------

    static void eventArrived(AtspiEvent* event, void* data)
    {
        static_cast<Impl*>(data)->handle(*event);
        g_boxed_free(atspi_event_get_type(), event);
    }

    void handle(const AtspiEvent& event)
    {
        if (!event.source || !event.type)
            return;
        App* app = appOf(event.source);
        if (!app)
            return;
        const std::string_view type = event.type;
        app->noFocusUntil = 0;
        if (type.starts_with("object:state-changed:focused")) {
            if (event.detail1 != 1)
                return;
            if (!sameObject(app->focused.get(), event.source))
                focus(*app, retain(event.source));
            report(*app);
        } else if (type == "window:activate") {
            if (app->focused && sameObject(app->focusedWindow.get(), event.source))
                report(*app);
        } else if (type == "window:deactivate") {
            app->lastReported = nullptr;
        }
    }

    // Tells the application's observers of a newly focused element, once per move: some
    // toolkits announce each focus twice. An element that has not settled yet is left to
    // the poll.
    void report(App& app)
    {
        const Accessible focused = app.focused;
        if (sameObject(app.lastReported.get(), focused.get()))
            return;
        const auto pid = pidOf(focused.get());
        if (!pid)
            return;
        std::vector<int> listening;
        for (const auto& [id, observer] : observers) {
            if (observer.pid == *pid)
                listening.push_back(id);
        }
        // Nothing is asked of an application nobody watches: one starting up may not answer.
        if (listening.empty() || !settled(app))
            return;
        app.lastReported = focused;
        const AXElement element = makeElement(focused);
        for (int id : listening) {
            // An observer may cancel itself or another one while it runs.
            auto it = observers.find(id);
            if (it != observers.end()) {
                auto callback = it->second.callback;
                callback(element);
            }
        }
    }
};

AtspiAccessibility::AtspiAccessibility(PromptTexts texts) : impl_(std::make_shared<Impl>())
{
    impl_->texts = std::move(texts);
    // The bus is checked before anything uses it: the program's first trust check finds the
    // answer when the bus answers at once, and the toolkit, about to make the first window,
    // is kept from a bus that does not.
    impl_->startProbe();
    const bool checked = impl_->awaitProbe(toolkitBudget);
    impl_->guardToolkitConnection(checked);
    if (checked)
        impl_->takeProbe();
}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isProcessTrusted(TrustPrompt prompt)
{
    Impl& impl = *impl_;
    if (!impl.knownEnabled) {
        // Asked again off the main thread; until the answer comes, not trusted, and a prompt
        // asked for meanwhile is shown if the bus turns out to be off.
        impl.promptWanted = impl.promptWanted || prompt == TrustPrompt::show;
        impl.startProbe();
        return false;
    }
    if (!*impl.knownEnabled) {
        if (prompt == TrustPrompt::show) {
            impl.enableBus();
            impl.showPrompt();
        }
        return false;
    }
    impl.promptWanted = false;
    return impl.startAtspi();
}

std::optional<Subscription> AtspiAccessibility::observeTrustChanges(std::function<void()> observer)
{
    if (!observer)
        return std::nullopt;
    // Where there is a bus, its signals are heard from now on.
    if (auto* bus = impl_->sessionBus())
        impl_->watchBusStatus(bus);
    static int nextId = 0;
    const int id = nextId++;
    impl_->trustObservers.emplace(id, std::move(observer));
    return Subscription([weak = std::weak_ptr<Impl>(impl_), id] {
        if (auto impl = weak.lock())
            impl->trustObservers.erase(id);
    });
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
    if (target.isApplication) {
        auto application = impl.applicationFor(target.pid);
        if (!application)
            return std::nullopt;
        if (name == AX::role)
            return impl.answers(application.get()) ? std::optional(std::string(AX::applicationRole)) : std::nullopt;
        if (name == AX::title)
            return nonEmpty(impl.text(application.get(), &atspi_accessible_get_name));
        return std::nullopt;
    }
    AtspiAccessible* accessible = target.accessible.get();
    if (name == AX::role)
        return impl.roleName(accessible);
    if (name == AX::subrole) {
        return impl.role(accessible) == ATSPI_ROLE_PASSWORD_TEXT ? std::optional(std::string(AX::secureTextFieldRole))
                                                                 : std::nullopt;
    }
    if (name == AX::placeholderValue)
        return impl.objectAttribute(accessible, {"placeholder-text", "placeholder"});
    if (name == AX::title)
        return nonEmpty(impl.text(accessible, &atspi_accessible_get_name));
    if (name == AX::description)
        return nonEmpty(impl.text(accessible, &atspi_accessible_get_description));
    if (name == AX::help)
        return impl.objectAttribute(accessible, {"help-text", "tooltip"});
    if (name == AX::identifier)
        return nonEmpty(impl.text(accessible, &atspi_accessible_get_accessible_id));
    if (name == AX::domIdentifier)
        return impl.objectAttribute(accessible, {"id"});
    if (name == AX::value) {
        // What is typed into a password field never leaves it.
        if (impl.role(accessible) == ATSPI_ROLE_PASSWORD_TEXT)
            return std::nullopt;
        return impl.textContent(accessible);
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
        auto focused = application ? impl_->focusedElement(application.get()) : nullptr;
        return focused ? std::optional(makeElement(focused)) : std::nullopt;
    }
    if (name == AX::titleUIElement) {
        auto label = impl_->labelledBy(target.accessible.get());
        return label ? std::optional(makeElement(label)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<Point> AtspiAccessibility::pointAttribute(const AXElement& element, std::string_view name)
{
    const Element& target = elementOf(element);
    if (target.isApplication || name != AX::position)
        return std::nullopt;
    const auto& rect = impl_->extents(target.accessible.get()).rect;
    return rect ? std::optional(Point{double(rect->x), double(rect->y)}) : std::nullopt;
}

std::optional<Size> AtspiAccessibility::sizeAttribute(const AXElement& element, std::string_view name)
{
    const Element& target = elementOf(element);
    if (target.isApplication || name != AX::size)
        return std::nullopt;
    const auto& rect = impl_->extents(target.accessible.get()).rect;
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
    return application && impl_->answers(application.get());
}

void AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds)
{
    const Element& target = elementOf(element);
    if (!(seconds > 0))
        seconds = defaultTimeout;
    seconds = std::clamp(seconds, 0.01, 60.0);
    if (target.isApplication) {
        impl_->timeoutByPid[target.pid] = seconds;
        if (auto application = impl_->applicationFor(target.pid))
            impl_->appOf(application.get())->timeout = seconds;
    } else if (auto* app = impl_->appOf(target.accessible.get())) {
        app->timeout = seconds;
    }
}

std::optional<Subscription> AtspiAccessibility::observeFocusChanges(
    Pid pid, std::function<void(const AXElement& focused)> observer)
{
    if (!impl_->atspiReady || !observer)
        return std::nullopt;
    const int id = impl_->nextObserver++;
    impl_->observers.emplace(id, Impl::Observer{pid, std::move(observer)});
    return Subscription([weak = std::weak_ptr<Impl>(impl_), id] {
        if (auto impl = weak.lock())
            impl->observers.erase(id);
    });
}

}  // namespace platform::linux_desktop
