// GLib, GIO and libatspi come before Qt: Qt's "signals" keyword would break their headers.
#include "atspi_objects.h"
#include "atspi_bus_trust.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <xcb/xcb.h>

#include <QAccessible>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>

#include "linux_log.h"

namespace platform::linux_desktop::atspi {
namespace {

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

// --- the check, off the main thread ----------------------------------------------------------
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

}  // namespace

BusTrust::BusTrust(std::string promptTitle, std::string promptMessage)
    : promptTitle_(std::move(promptTitle)), promptMessage_(std::move(promptMessage))
{
}

BusTrust::~BusTrust()
{
    finishProbe();
    delete prompt_.data();
    if (session_) {
        if (statusSignal_)
            g_dbus_connection_signal_unsubscribe(session_, statusSignal_);
        if (launcherSignal_)
            g_dbus_connection_signal_unsubscribe(session_, launcherSignal_);
        g_object_unref(session_);
    }
}

void BusTrust::checkAtStart()
{
    // The program's first trust check finds the answer when the bus answers at once.
    startProbe();
    const bool checked = awaitProbe(toolkitBudget);
    guardToolkitConnection(checked);
    if (checked)
        takeProbe();
}

bool BusTrust::isEnabled(TrustPrompt prompt)
{
    if (!knownEnabled_) {
        // Asked again off the main thread; until the answer comes, not trusted.
        promptWanted_ = promptWanted_ || prompt == TrustPrompt::show;
        startProbe();
        return false;
    }
    if (!*knownEnabled_) {
        if (prompt == TrustPrompt::show) {
            enableBus();
            showPrompt();
        }
        return false;
    }
    promptWanted_ = false;
    return true;
}

std::optional<std::string> BusTrust::addressToJoin()
{
    if (!workingAddress_)
        startProbe();
    return workingAddress_;
}

Subscription BusTrust::observeChanges(std::function<void()> observer)
{
    // Where there is a bus, its signals are heard from now on.
    if (auto* bus = sessionBus())
        watchBusStatus(bus);
    return observers_.add(std::move(observer));
}

// Tells the observers, from the main loop and once for the changes until then: the signals and
// the check's end come while the backend is in the middle of something.
void BusTrust::mayHaveChanged()
{
    auto* application = QCoreApplication::instance();
    if (observers_.empty() || tellingPosted_ || !application)
        return;
    tellingPosted_ = true;
    QMetaObject::invokeMethod(application, [owner = guard_.watch(this)] {
        auto* trust = owner.lock();
        if (!trust)
            return;
        trust->tellingPosted_ = false;
        trust->observers_.notify();
    }, Qt::QueuedConnection);
}

// The session bus, when this session has one. No bus is started for the asking.
GDBusConnection* BusTrust::sessionBus()
{
    if (session_)
        return session_;
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        if (!runtime || !std::filesystem::exists(std::filesystem::path(runtime) / "bus", error))
            return nullptr;
    }
    GError* error = nullptr;
    session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session_) {
        qCInfo(lcAtspi) << "no session bus:" << (error ? error->message : "");
        g_clear_error(&error);
    }
    return session_;
}

// Starts a check of the bus when none is under way and the last one is old enough (or the
// bus's status changed since).
void BusTrust::startProbe()
{
    if (probe_ && probe_->thread.joinable()) {
        if (!awaitProbe(std::chrono::milliseconds(0)))
            return;  // still under way
        takeProbe();
    }
    if (probe_ && !statusChangedSinceProbe_ && (workingAddress_ || secondsNow() - probeStarted_ < probeRetry))
        return;
    finishProbe();
    statusChangedSinceProbe_ = false;
    probeStarted_ = secondsNow();
    std::vector<std::string> fixed;
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address)
        fixed.emplace_back(address);
    if (auto address = rootWindowAddress())
        fixed.push_back(std::move(*address));
    auto* bus = sessionBus();
    if (bus)
        watchBusStatus(bus);
    probe_ = std::make_shared<Probe>();
    probe_->thread = std::thread([state = probe_, bus = bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr,
                                  fixed = std::move(fixed), owner = guard_.watch(this)] {
        auto result = probeBus(bus, fixed, state->cancelled);
        if (bus)
            g_object_unref(bus);
        {
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
        }
        state->done.notify_all();
        // The application outlives every desktop, and so every check. The owner is looked
        // at on the main thread only.
        if (auto* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, [owner] {
                if (auto* trust = owner.lock())
                    trust->takeProbe();
            }, Qt::QueuedConnection);
        }
    });
}

// Waits for the check under way, at most the given time; whether it is done.
bool BusTrust::awaitProbe(std::chrono::milliseconds budget)
{
    if (!probe_)
        return false;
    std::unique_lock lock(probe_->mutex);
    return probe_->done.wait_for(lock, budget, [&] { return probe_->result.has_value(); });
}

// Takes in what the last check found, once.
void BusTrust::takeProbe()
{
    if (!probe_)
        return;
    std::optional<BusProbe> found;
    {
        std::lock_guard lock(probe_->mutex);
        if (!probe_->result || probe_->thread.get_id() == std::thread::id())
            return;
        found = probe_->result;
    }
    finishProbe();
    if (found->enabled && !statusChangedSinceProbe_)
        knownEnabled_ = found->enabled;
    if (found->address)
        workingAddress_ = found->address;
    qCInfo(lcAtspi) << "accessibility bus:" << (found->address ? found->address->c_str() : "no working address")
                    << (found->silentAddress ? "(one address did not answer)" : "");
    if (knownEnabled_ == false && promptWanted_) {
        promptWanted_ = false;
        enableBus();
        showPrompt();
    }
    mayHaveChanged();
}

// Ends the check's thread, which is at most one step of it away.
void BusTrust::finishProbe()
{
    if (!probe_ || !probe_->thread.joinable())
        return;
    probe_->cancelled = true;
    probe_->thread.join();
}

// The toolkit makes its own windows accessible over the same bus, and when the first one is
// made it connects there and waits for the bus's answer on the main thread, however long that
// takes. When the check cannot show the bus answering, the toolkit is handed a connection that
// failed instead, under the name it connects by, so it waits on nothing: this program's own
// windows are then not on the bus until the next start.
void BusTrust::guardToolkitConnection(bool checked)
{
    static bool guarded = false;
    if (guarded || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    guarded = true;
    std::optional<BusProbe> found;
    if (checked) {
        std::lock_guard lock(probe_->mutex);
        found = probe_->result;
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
// vanished launcher forgets what was read. The subscriptions end in the destructor, before
// this object goes.
void BusTrust::watchBusStatus(GDBusConnection* bus)
{
    if (statusSignal_)
        return;
    statusSignal_ = g_dbus_connection_signal_subscribe(
        bus, "org.a11y.Bus", "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/a11y/bus",
        "org.a11y.Status", G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) { static_cast<BusTrust*>(data)->statusChanged(parameters); },
        this, nullptr);
    launcherSignal_ = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        "org.a11y.Bus", G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            static_cast<BusTrust*>(data)->launcherChanged();
        },
        this, nullptr);
}

void BusTrust::statusChanged(GVariant* parameters)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
        knownEnabled_.reset();
        mayHaveChanged();
        return;
    }
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    GVariant* invalidated = g_variant_get_child_value(parameters, 2);
    statusChangedSinceProbe_ = true;
    gboolean enabled = FALSE;
    if (g_variant_lookup(changed, "IsEnabled", "b", &enabled)) {
        knownEnabled_ = enabled != FALSE;
    } else {
        const gchar** names = g_variant_get_strv(invalidated, nullptr);
        for (const gchar** name = names; name && *name; ++name) {
            if (std::strcmp(*name, "IsEnabled") == 0)
                knownEnabled_.reset();
        }
        g_free(names);
    }
    g_variant_unref(changed);
    g_variant_unref(invalidated);
    mayHaveChanged();
}

void BusTrust::launcherChanged()
{
    knownEnabled_.reset();
    statusChangedSinceProbe_ = true;
    workingAddress_.reset();
    mayHaveChanged();
}

void BusTrust::enableBus()
{
    if (!session_)
        return;
    g_dbus_connection_call(session_, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, busCallTimeoutMs, nullptr, nullptr, nullptr);
}

void BusTrust::showPrompt()
{
    if (prompt_)
        return;
    // Titled with the program's name, as its other alerts are; the heading goes inside.
    prompt_ = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                              QString::fromStdString(promptTitle_), QMessageBox::Ok);
    prompt_->setInformativeText(QString::fromStdString(promptMessage_));
    prompt_->setAttribute(Qt::WA_DeleteOnClose);
    prompt_->setWindowModality(Qt::NonModal);
    prompt_->show();
}

}  // namespace platform::linux_desktop::atspi
