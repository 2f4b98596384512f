#pragma once

// Trust on this desktop: the accessibility bus reachable and enabled. Checks the bus before
// anything uses it (its launcher's status and address, and which address answers) on a thread
// of its own, follows the launcher's status and ownership signals so that the frequent trust
// checks cost no round trip, and enables the bus with the prompt that tells the user which
// applications must be restarted.
//
// Whatever changes what it knows passes through takeProbe (a check ended), statusChanged and
// launcherChanged (the launcher's signals), and each of them tells the observers of trust.
//
// Main thread only; the check's thread shares nothing with it but the check's own record.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QPointer>

#include "platform/accessibility.h"
#include "platform/lifetime_guard.h"
#include "platform/observers.h"
#include "platform/subscription.h"

class QMessageBox;

namespace platform::linux_desktop::atspi {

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

class BusTrust final {
public:
    // The prompt's title and message, in the program's language.
    BusTrust(std::string promptTitle, std::string promptMessage);
    ~BusTrust();
    BusTrust(const BusTrust&) = delete;
    BusTrust& operator=(const BusTrust&) = delete;

    // Checks the bus at the program's start, waiting a little for the answer, and keeps the
    // toolkit, about to make the first window, from a bus that does not answer.
    void checkAtStart();
    // Whether the bus is known to be enabled. While its status is unknown a check starts and
    // a prompt asked for meanwhile is shown if the bus turns out to be off; a bus known to be
    // off is enabled when the prompt is asked for.
    bool isEnabled(TrustPrompt prompt);
    // The address the last check found working; without one a new check starts.
    std::optional<std::string> addressToJoin();
    // Told, from the main loop, when the bus's status or its launcher changes, and when a check
    // of the bus ends. Without a session bus nothing can change it, and nothing is told.
    [[nodiscard]] Subscription observeChanges(std::function<void()> observer);

private:
    // A check of the bus under way on a thread of its own, and what it found. Shared with that
    // thread, which may still be ending while the owner lets go of it.
    struct Probe {
        std::thread thread;
        std::atomic<bool> cancelled = false;
        std::mutex mutex;
        std::condition_variable done;
        std::optional<BusProbe> result;
    };

    GDBusConnection* sessionBus();
    void startProbe();
    bool awaitProbe(std::chrono::milliseconds budget);
    void takeProbe();
    void finishProbe();
    void guardToolkitConnection(bool checked);
    void watchBusStatus(GDBusConnection* bus);
    void statusChanged(GVariant* parameters);
    void launcherChanged();
    void mayHaveChanged();
    void enableBus();
    void showPrompt();

    std::string promptTitle_;
    std::string promptMessage_;
    GDBusConnection* session_ = nullptr;
    // The bus's enabled status as last read, kept current by the launcher's change signals.
    std::optional<bool> knownEnabled_;
    guint statusSignal_ = 0;
    guint launcherSignal_ = 0;
    std::shared_ptr<Probe> probe_;
    double probeStarted_ = -1e9;
    bool statusChangedSinceProbe_ = false;
    // The address that the last check found working, for libatspi.
    std::optional<std::string> workingAddress_;
    // A trust check asked for the prompt while the bus's status was not known yet.
    bool promptWanted_ = false;
    QPointer<QMessageBox> prompt_;
    Observers observers_;
    bool tellingPosted_ = false;
    LifetimeGuard guard_;  // watched by the check's report, the telling of observers and subscriptions
};

}  // namespace platform::linux_desktop::atspi
