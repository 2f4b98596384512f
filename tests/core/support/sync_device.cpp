#include "core/support/sync_device.h"

#include "core/support/clips.h"
#include "ravix/cloud_identity.h"

namespace testsupport {

using namespace ravix;

using platform::cloud::PendingRecordZoneChange;

SyncDevice::SyncDevice(platform::sim::SimScheduler& scheduler, std::filesystem::path databaseFolder)
    : scheduler(scheduler), databaseFolder_(std::move(databaseFolder))
{
    launch();
}

void SyncDevice::launch()
{
    container_ = CloudIdentity::container(scheduler, platform::cloud::CloudConfiguration{databaseFolder_});
    store_ = std::make_unique<HistoryStore>(data_.path(), [this] { return scheduler.now(); });
    sync_ = std::make_unique<CloudSync>(*store_, scheduler, container_);
    scheduler.runPending();
}

void SyncDevice::quit()
{
    sync_.reset();
    store_.reset();
    container_.reset();
}

void SyncDevice::cycle()
{
    sync_->syncNow();
    scheduler.runPending();
}

std::vector<std::string> SyncDevice::texts() const
{
    return testsupport::texts(store_->items());
}

std::vector<PendingRecordZoneChange> SyncDevice::pending()
{
    return sync().engine().state().pendingRecordZoneChanges();
}

PendingRecordZoneChange pendingSave(const Uuid& id)
{
    return PendingRecordZoneChange::saveRecord(CloudSync::recordID(id));
}

PendingRecordZoneChange pendingDelete(const Uuid& id)
{
    return PendingRecordZoneChange::deleteRecord(CloudSync::recordID(id));
}

}  // namespace testsupport
