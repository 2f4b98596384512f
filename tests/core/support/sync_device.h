#pragma once

// One device of the cloud sync tests: its own data folder with a history store and a
// CloudSync over a cloud database that several devices share. Time is the test's
// SimScheduler, which is also the store's clock. A device can quit and launch again over
// the same files, as the program does between runs.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/support/cloud_sync_test_peer.h"
#include "support/store_faults.h"
#include "support/temp_folder.h"
#include "platform/cloud/container.h"
#include "platform/cloud/database.h"
#include "platform/sim/sim_scheduler.h"
#include "ravix/cloud_sync.h"
#include "ravix/history_store.h"

namespace testsupport {

using ravix::CloudSync;
using ravix::HistoryStore;
using ravix::Uuid;

class SyncDevice final {
public:
    // Launches at once; the engine's first account check has run when this returns.
    SyncDevice(platform::sim::SimScheduler& scheduler, platform::cloud::CloudConfiguration configuration);
    SyncDevice(platform::sim::SimScheduler& scheduler, std::filesystem::path databaseFolder)
        : SyncDevice(scheduler, platform::cloud::CloudConfiguration{std::move(databaseFolder)})
    {
    }

    void launch();
    void quit();
    // Ends as a process killed at this moment does: the files stay as they are, and nothing
    // the sync still holds in memory reaches them.
    void kill();

    // One explicit sync, run to its end.
    void cycle();

    HistoryStore& store() { return *store_; }
    ravix::CloudSyncTestPeer sync() { return ravix::CloudSyncTestPeer(*sync_); }
    platform::cloud::Container& container() { return *container_; }
    platform::cloud::Database& database() { return *container_->privateDatabase(); }
    // The failures this launch's database gives when asked.
    cloudtest::StoreFaults& faults() { return *faults_; }
    const std::filesystem::path& dataFolder() const { return data_.path(); }

    // The texts of the history, newest first.
    std::vector<std::string> texts() const;
    // What the engine would send next.
    std::vector<platform::cloud::PendingRecordZoneChange> pending();

    platform::sim::SimScheduler& scheduler;

private:
    TempFolder data_;
    platform::cloud::CloudConfiguration configuration_;
    std::shared_ptr<platform::cloud::Container> container_;
    std::shared_ptr<cloudtest::StoreFaults> faults_;
    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<CloudSync> sync_;
};

platform::cloud::PendingRecordZoneChange pendingSave(const Uuid& id);
platform::cloud::PendingRecordZoneChange pendingDelete(const Uuid& id);

}  // namespace testsupport
