#pragma once

// Inside this library only: what a Database holds. The store opens on first use and stays
// open; while it cannot be opened every use reports why, and the next use tries again.
//
// The store waits on disks, locks and the network, so it is used only away from the main
// thread, by one operation at a time: operations queue on the database's lane in the order
// they were asked, and each runs its store work through runOnStore, whose results come back
// on the main loop. Everything else here belongs to the main thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/cloud_configuration.h"
#include "platform/cloud/database.h"
#include "platform/cloud/record_store.h"
#include "platform/lifetime_guard.h"
#include "platform/result.h"
#include "platform/scheduler.h"

namespace platform::cloud {

// Operations one at a time, in the order asked. An operation starts on the main loop once
// the one before it has finished, and calls the finish it was given, once, when it is done.
class OperationLane final {
public:
    using Finish = std::function<void()>;

    explicit OperationLane(Scheduler& scheduler) : scheduler_(scheduler) {}

    void enqueue(std::function<void(Finish)> start);

private:
    void startNext();

    Scheduler& scheduler_;
    std::deque<std::function<void(Finish)>> waiting_;
    bool busy_ = false;
    // Watched by the posted starts and the finishes handed out.
    LifetimeGuard guard_;
};

struct Database::Impl {
    Impl(std::string identifier, Scheduler& scheduler, CloudConfiguration configuration);

    // Signed in: the configuration names a database folder or a server.
    bool signedIn() const { return configuration.signedIn(); }
    // An identifier is also a file name: letters, digits, '.', '-' and '_', not starting with '.'.
    bool hasValidIdentifier() const;
    void setConfiguration(CloudConfiguration configuration);

    // The store, or why it cannot be opened; only while signed in.
    using StoreAccess = Result<RecordStore*, Error>;
    // From the running operation: work gets the store away from the main thread, then apply
    // runs on the main loop. One piece of store work at a time; the database stays alive
    // until apply has run.
    static void runOnStore(const std::shared_ptr<Database>& database, std::function<void(StoreAccess)> work,
                           std::function<void()> apply);
    // Right here, on the calling thread: for tests, while no operation runs.
    StoreAccess storeNow();

    std::string identifier;
    Scheduler& scheduler;
    CloudConfiguration configuration;
    // Raised by every change of configuration: the store of an older one is closed.
    std::uint64_t configurationGeneration = 0;
    std::unique_ptr<OperationLane> lane;

    std::function<void()> beforeCommit;
    std::optional<double> serverReplyTimeout;
    StoreWrapper wrapStore;

private:
    // What the store work was given when it was asked for.
    struct Snapshot {
        CloudConfiguration configuration;
        std::uint64_t generation;
        std::function<void()> beforeCommit;
        std::optional<double> serverReplyTimeout;
        StoreWrapper wrapStore;
    };
    Snapshot snapshot() const;
    // Off the main thread, inside the lane's store work only.
    StoreAccess storeFor(const Snapshot& snapshot);

    std::unique_ptr<RecordStore> openStore_;
    std::uint64_t openGeneration_ = 0;
};

}  // namespace platform::cloud
