#include "atspi_hang_detection.h"

#include <cstring>

#include "linux_log.h"

namespace platform::linux_desktop::atspi {
namespace {

bool isTimeout(const GError* error)
{
    return error && error->message
        && (std::strstr(error->message, "NoReply") || std::strstr(error->message, "Timeout")
            || std::strstr(error->message, "timed out"));
}

void cancel(DBusPendingCall* pending)
{
    if (pending) {
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
    }
}

}  // namespace

struct HangDetection::PingContext {
    LifetimeWatch<HangDetection> owner;
    std::string busName;
};

HangDetection::~HangDetection()
{
    cancel(busPing_);
    for (auto& [name, peer] : peers_)
        cancel(peer.ping);
}

void HangDetection::start()
{
    started_ = true;
    applyTimeout(defaultTimeout);
}

HangDetection::Peer* HangDetection::peerOf(AtspiAccessible* accessible)
{
    const char* name = accessible ? busNameOf(accessible) : nullptr;
    return name ? &peers_[name] : nullptr;
}

void HangDetection::applyTimeout(double seconds)
{
    const int milliseconds = static_cast<int>(seconds * 1000);
    if (milliseconds != appliedTimeoutMs_) {
        atspi_set_timeout(milliseconds, 0);
        appliedTimeoutMs_ = milliseconds;
    }
}

// The application's record when it may be called now, with its time-out applied.
HangDetection::Peer* HangDetection::admit(AtspiAccessible* accessible)
{
    if (!started_ || !accessible)
        return nullptr;
    if (busUnresponsive_) {
        pingBus();
        return nullptr;
    }
    Peer* peer = peerOf(accessible);
    if (!peer)
        return nullptr;
    if (peer->unresponsive) {
        sendPing(busNameOf(accessible), *peer);
        return nullptr;
    }
    applyTimeout(peer->timeout);
    return peer;
}

bool HangDetection::judge(AtspiAccessible* accessible, Peer& peer, Clock::duration elapsed, GError* error)
{
    const bool failed = error != nullptr;
    // A timed-out read often answers an empty value instead of an error: the clock tells.
    if (std::chrono::duration<double>(elapsed).count() >= peer.timeout * 0.9 || isTimeout(error)) {
        qCInfo(lcAtspi) << busNameOf(accessible) << "did not answer within" << peer.timeout << "s";
        peer.unresponsive = true;
        sendPing(busNameOf(accessible), peer);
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

bool HangDetection::hangs(AtspiAccessible* accessible)
{
    Peer* peer = peerOf(accessible);
    return peer && peer->unresponsive;
}

bool HangDetection::hangsAskingAgain(AtspiAccessible* accessible)
{
    Peer* peer = peerOf(accessible);
    if (!peer || !peer->unresponsive)
        return false;
    sendPing(busNameOf(accessible), *peer);
    return true;
}

bool HangDetection::busAnswers()
{
    if (busUnresponsive_)
        pingBus();
    return !busUnresponsive_;
}

std::optional<Pid> HangDetection::pidOf(AtspiAccessible* accessible)
{
    Peer* peer = peerOf(accessible);
    if (!peer)
        return std::nullopt;
    if (!peer->pid) {
        // Asked of the bus daemon, not of the application, under a time-out of the program's
        // own (libatspi's own call waits 25 s).
        const char* busName = busNameOf(accessible);
        DBusConnection* bus = atspi_get_a11y_bus();
        if (busUnresponsive_ || !busName || !bus) {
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
        peer->pid = static_cast<Pid>(pid);
    }
    return peer->pid;
}

void HangDetection::setTimeout(Pid pid, double seconds)
{
    timeoutByPid_[pid] = seconds;
}

void HangDetection::setTimeout(AtspiAccessible* accessible, double seconds)
{
    if (Peer* peer = peerOf(accessible))
        peer->timeout = seconds;
}

void HangDetection::applicationFound(Pid pid, AtspiAccessible* application)
{
    if (auto timeout = timeoutByPid_.find(pid); timeout != timeoutByPid_.end())
        setTimeout(application, timeout->second);
}

// Asks the application, without waiting, to answer a call that its main loop handles; its
// answer makes it responsive again.
void HangDetection::sendPing(const char* busName, Peer& peer)
{
    if (peer.ping || !busName)
        return;
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus)
        return;
    DBusMessage* message = dbus_message_new_method_call(busName, rootPath, "org.freedesktop.DBus.Properties", "Get");
    const char* interface = "org.a11y.atspi.Accessible";
    const char* property = "ChildCount";
    dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusPendingCall* pending = nullptr;
    const bool sent = dbus_connection_send_with_reply(bus, message, &pending, DBUS_TIMEOUT_INFINITE);
    dbus_message_unref(message);
    if (!sent || !pending)
        return;
    peer.ping = pending;
    auto* context = new PingContext{guard_.watch(this), busName};
    dbus_pending_call_set_notify(pending, &HangDetection::pingAnswered, context,
                                 [](void* data) { delete static_cast<PingContext*>(data); });
}

void HangDetection::suspectBus()
{
    qCInfo(lcAtspi) << "the accessibility bus may not answer";
    busUnresponsive_ = true;
    pingBus();
}

// Asks the bus daemon itself, without waiting, for its id; its answer clears the suspicion.
void HangDetection::pingBus()
{
    if (busPing_)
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
    busPing_ = pending;
    auto* context = new LifetimeWatch<HangDetection>(guard_.watch(this));
    dbus_pending_call_set_notify(pending, &HangDetection::busAnswered, context,
                                 [](void* data) { delete static_cast<LifetimeWatch<HangDetection>*>(data); });
}

void HangDetection::busAnswered(DBusPendingCall* pending, void* data)
{
    if (DBusMessage* reply = dbus_pending_call_steal_reply(pending))
        dbus_message_unref(reply);
    auto* self = static_cast<LifetimeWatch<HangDetection>*>(data)->lock();
    if (!self || self->busPing_ != pending)
        return;
    dbus_pending_call_unref(pending);
    self->busPing_ = nullptr;
    if (self->busUnresponsive_)
        qCInfo(lcAtspi) << "the accessibility bus answers again";
    self->busUnresponsive_ = false;
}

void HangDetection::pingAnswered(DBusPendingCall* pending, void* data)
{
    const auto* context = static_cast<PingContext*>(data);
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    // Any answer from the application itself counts; the bus answering for it (no such name,
    // no reply) does not.
    bool answered = false;
    if (reply) {
        const char* error = dbus_message_get_error_name(reply);
        answered = !error
            || (std::strcmp(error, DBUS_ERROR_NO_REPLY) != 0 && std::strcmp(error, DBUS_ERROR_SERVICE_UNKNOWN) != 0
                && std::strcmp(error, DBUS_ERROR_NAME_HAS_NO_OWNER) != 0);
        dbus_message_unref(reply);
    }
    auto* self = context->owner.lock();
    if (!self)
        return;
    auto it = self->peers_.find(context->busName);
    if (it == self->peers_.end() || it->second.ping != pending)
        return;
    dbus_pending_call_unref(pending);
    it->second.ping = nullptr;
    if (answered) {
        qCInfo(lcAtspi) << context->busName.c_str() << "answers again";
        it->second.unresponsive = false;
    }
}

}  // namespace platform::linux_desktop::atspi
