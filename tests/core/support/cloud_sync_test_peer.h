#pragma once

// The tests' way into a CloudSync: its public surface and the internals that the program never
// calls (the queue, the record mapping, the merge, the system-fields cache, the engine).

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ravix/cloud_sync.h"

namespace ravix {

class CloudSyncTestPeer final {
public:
    explicit CloudSyncTestPeer(CloudSync& sync) : onStatusChange(sync.onStatusChange), sync_(sync) {}

    void start(double interval) { sync_.start(interval); }
    void syncNow() { sync_.syncNow(); }
    const std::optional<std::string>& lastError() const { return sync_.lastError(); }
    std::function<void()>& onStatusChange;

    void enqueueSaves(const std::vector<Uuid>& ids) { sync_.enqueueSaves(ids); }
    std::optional<platform::cloud::Record> record(const platform::cloud::RecordID& id) { return sync_.record(id); }
    void cacheSystemFields(const platform::cloud::Record& record) { sync_.cacheSystemFields(record); }
    std::set<std::string> knownRecordNames() const { return sync_.knownRecordNames(); }
    void applyFetchedRecord(const platform::cloud::Record& record) { sync_.applyFetchedRecord(record); }
    void handleEvent(const platform::cloud::SyncEngineEvent& event, platform::cloud::SyncEngine& engine)
    {
        sync_.handleEvent(event, engine);
    }
    void handleFailedSave(const platform::cloud::Event::SentRecordZoneChanges::FailedRecordSave& failure)
    {
        sync_.handleFailedSave(failure);
    }

    const SystemFieldsCache& systemFields() const { return sync_.systemFields_; }
    platform::cloud::SyncEngine& engine() { return *sync_.engine_; }
    const std::filesystem::path& stateURL() const { return sync_.stateURL_; }
    const std::filesystem::path& systemFieldsURL() const { return sync_.systemFieldsURL_; }

private:
    CloudSync& sync_;
};

}  // namespace ravix
