#pragma once

// Helpers for the cloud tests: a private temporary folder, and a "device": a container over
// a database folder with a sync engine whose delegate records every event and sends what a
// test put in front of it.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/container.h"
#include "platform/cloud/database.h"
#include "platform/cloud/sync_engine.h"
#include "platform/sim/sim_scheduler.h"
#include "support/store_faults.h"
#include "support/temp_folder.h"

namespace cloudtest {

using testsupport::TempFolder;

using namespace platform::cloud;

inline const RecordZoneID zone{"History"};
inline RecordID recordID(const std::string& name) { return RecordID{name, zone}; }

// A "Clip"-like record with one text value.
Record textRecord(const std::string& name, const std::string& text);

// The error an operation's completion reported, if any.
std::optional<Error> errorOf(const platform::Result<void, Error>& outcome);

class RecordingDelegate final : public SyncEngineDelegate {
public:
    void handleEvent(const SyncEngineEvent& event, SyncEngine& engine) override;
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext& context,
                                                                   SyncEngine& engine) override;

    template <typename Kind>
    std::vector<Kind> eventsOf() const
    {
        std::vector<Kind> found;
        for (const auto& event : events)
            if (const auto* kind = std::get_if<Kind>(&event))
                found.push_back(*kind);
        return found;
    }

    std::vector<SyncEngineEvent> events;
    std::map<RecordID, Record> records;  // what the provider gives; absent: nothing
    std::function<void(const SyncEngineEvent&, SyncEngine&)> onEvent;
    int batchRequests = 0;
};

class Device final {
public:
    Device(platform::sim::SimScheduler& scheduler, CloudConfiguration configuration,
           std::optional<SyncEngineState::Serialization> state = std::nullopt);
    Device(platform::sim::SimScheduler& scheduler, std::optional<std::filesystem::path> folder,
           std::optional<SyncEngineState::Serialization> state = std::nullopt)
        : Device(scheduler, CloudConfiguration{std::move(folder)}, std::move(state))
    {
    }

    // Queues the record's save; the provider gives this record.
    void queueSave(const Record& record);
    void queueDelete(const RecordID& id);
    void queueZone();

    // Runs the operation to its end; the error of its completion.
    std::optional<Error> fetch();
    std::optional<Error> send();

    // The modifications and deletions of fetches since the last clear.
    std::vector<Record> fetchedRecords() const;
    std::vector<RecordID> fetchedDeletions() const;
    // The last state serialization the engine reported.
    std::optional<SyncEngineState::Serialization> lastState() const;

    platform::sim::SimScheduler& scheduler;
    std::shared_ptr<Container> container;
    // The failures the container's database gives when asked.
    std::shared_ptr<StoreFaults> faults;
    RecordingDelegate delegate;
    std::unique_ptr<SyncEngine> engine;

private:
    std::optional<Error> run(bool send);
};

}  // namespace cloudtest
