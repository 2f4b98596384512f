#pragma once

// Every call into another application on the accessibility bus goes through here, under that
// application's time-out and without libatspi's grace period. An application that let one call
// time out is asked nothing more until an asynchronous ping shows it answering again: a hung
// application costs one time-out, not one per poll. A time-out may also be the bus daemon's
// fault, so the daemon is pinged too, and nobody is asked anything until it answers.
//
// Keeps what it knows per application, by bus name: its time-out, whether it hangs, its
// process. Main thread only: the pings are answered on the main loop.

#include <dbus/dbus.h>

#include "atspi_objects.h"

#include <map>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/lifetime_guard.h"

namespace platform::linux_desktop::atspi {

class HangDetection final {
public:
    // Calls into an application without a time-out of its own wait this long; libatspi's own
    // default, without its grace period for applications it has just met.
    static constexpr double defaultTimeout = 0.8;

    HangDetection() = default;
    ~HangDetection();
    HangDetection(const HangDetection&) = delete;
    HangDetection& operator=(const HangDetection&) = delete;

    // libatspi is joined: calls may be made from now on.
    void start();

    // Makes one call into the accessible's application under its time-out: work(GError**).
    // False without calling when the application or the bus is known to hang, and false when
    // the call failed.
    template <class Work>
    bool call(AtspiAccessible* accessible, Work&& work)
    {
        Peer* peer = admit(accessible);
        if (!peer)
            return false;
        GError* error = nullptr;
        const auto started = Clock::now();
        work(&error);
        return judge(accessible, *peer, Clock::now() - started, error);
    }

    // Whether the accessible's application stopped answering: it answers nothing, also from
    // what it said before.
    bool hangs(AtspiAccessible* accessible);
    // The same, and a hung application is asked again, without waiting, whether it answers.
    bool hangsAskingAgain(AtspiAccessible* accessible);
    // False while the bus daemon itself is suspected; it is asked again, without waiting.
    bool busAnswers();

    // The process behind the accessible's application, asked of the bus daemon once.
    std::optional<Pid> pidOf(AtspiAccessible* accessible);

    // A process's time-out, for its application once found, and an application's own.
    void setTimeout(Pid pid, double seconds);
    void setTimeout(AtspiAccessible* accessible, double seconds);
    // The process's application was found on the bus: the time-out set for it applies.
    void applicationFound(Pid pid, AtspiAccessible* application);

private:
    struct Peer {
        std::optional<Pid> pid;
        double timeout = defaultTimeout;
        // It let a call time out; nothing is asked of it until the ping answers.
        bool unresponsive = false;
        DBusPendingCall* ping = nullptr;
    };
    struct PingContext;

    Peer* peerOf(AtspiAccessible* accessible);
    Peer* admit(AtspiAccessible* accessible);
    bool judge(AtspiAccessible* accessible, Peer& peer, Clock::duration elapsed, GError* error);
    void applyTimeout(double seconds);
    void sendPing(const char* busName, Peer& peer);
    void suspectBus();
    void pingBus();
    static void busAnswered(DBusPendingCall* pending, void* data);
    static void pingAnswered(DBusPendingCall* pending, void* data);

    bool started_ = false;
    std::map<std::string, Peer> peers_;
    std::map<Pid, double> timeoutByPid_;
    int appliedTimeoutMs_ = -1;
    // The bus daemon itself let a call time out: nothing is asked of anyone until it answers
    // the ping.
    bool busUnresponsive_ = false;
    DBusPendingCall* busPing_ = nullptr;
    LifetimeGuard guard_;  // watched by the pings' answers
};

}  // namespace platform::linux_desktop::atspi
