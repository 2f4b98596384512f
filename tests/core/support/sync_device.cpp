#include "core/support/sync_device.h"

#include "core/support/clips.h"
#include "ravix/cloud_identity.h"

namespace testsupport {

using namespace ravix;

using platform::cloud::PendingRecordZoneChange;

SyncDevice::SyncDevice(platform::sim::SimScheduler& scheduler, platform::cloud::CloudConfiguration configuration)
    : scheduler(scheduler), configuration_(std::move(configuration))
{
    launch();
}

void SyncDevice::launch()
{
    container_ = CloudIdentity::container(scheduler, configuration_);
    faults_ = cloudtest::StoreFaults::installOn(*container_->privateDatabase());
    store_ = std::make_unique<HistoryStore>(data_.path(), [this] { return scheduler.now(); });
    sync_ = std::make_unique<CloudSync>(*store_, scheduler, container_);
    scheduler.runPending();
}

void SyncDevice::quit()
{
    sync_.reset();
    store_.reset();
    faults_.reset();
    container_.reset();
}

void SyncDevice::kill()
{
    namespace fs = std::filesystem;
    const TempFolder onDisk;
    fs::copy(data_.path(), onDisk.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    quit();
    for (const auto& entry : fs::directory_iterator(data_.path()))
        fs::remove_all(entry.path());
    fs::copy(onDisk.path(), data_.path(), fs::copy_options::recursive);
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
