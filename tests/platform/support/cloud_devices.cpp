#include "platform/support/cloud_devices.h"

#include <cstdlib>
#include <stdexcept>

namespace cloudtest {

Record textRecord(const std::string& name, const std::string& text)
{
    Record record("Clip", recordID(name));
    record.setValue("text", text);
    return record;
}

std::optional<Error> errorOf(const platform::Result<void, Error>& outcome)
{
    if (outcome.ok())
        return std::nullopt;
    return outcome.error();
}

void RecordingDelegate::handleEvent(const SyncEngineEvent& event, SyncEngine& engine)
{
    events.push_back(event);
    if (onEvent)
        onEvent(event, engine);
}

std::optional<RecordZoneChangeBatch> RecordingDelegate::nextRecordZoneChangeBatch(const SendChangesContext& context,
                                                                                  SyncEngine& engine)
{
    ++batchRequests;
    std::vector<PendingRecordZoneChange> changes;
    for (const auto& change : engine.state().pendingRecordZoneChanges())
        if (context.options.scope.contains(change))
            changes.push_back(change);
    if (changes.empty())
        return std::nullopt;
    return RecordZoneChangeBatch(changes, [this](const RecordID& id) -> std::optional<Record> {
        auto it = records.find(id);
        if (it == records.end())
            return std::nullopt;
        return it->second;
    });
}

Device::Device(platform::sim::SimScheduler& scheduler, CloudConfiguration configuration,
               std::optional<SyncEngineState::Serialization> state)
    : scheduler(scheduler),
      container(Container::withIdentifier("app.nimbra.Test", scheduler, std::move(configuration))),
      faults(StoreFaults::installOn(*container->privateDatabase()))
{
    engine = std::make_unique<SyncEngine>(SyncEngine::Configuration{container->privateDatabase(), std::move(state), &delegate});
    scheduler.runPending();
}

void Device::queueSave(const Record& record)
{
    delegate.records.insert_or_assign(record.recordID(), record);
    engine->state().add({PendingRecordZoneChange::saveRecord(record.recordID())});
}

void Device::queueDelete(const RecordID& id)
{
    engine->state().add({PendingRecordZoneChange::deleteRecord(id)});
}

void Device::queueZone()
{
    engine->state().add({PendingDatabaseChange::saveZone(RecordZone{zone})});
}

std::optional<Error> Device::fetch()
{
    return run(false);
}

std::optional<Error> Device::send()
{
    return run(true);
}

std::optional<Error> Device::run(bool send)
{
    bool done = false;
    std::optional<Error> outcome;
    auto completion = [&](platform::Result<void, Error> result) {
        done = true;
        outcome = errorOf(result);
    };
    if (send)
        engine->sendChanges({}, completion);
    else
        engine->fetchChanges({}, completion);
    scheduler.runPending();
    if (!done)
        throw std::logic_error("the operation did not complete");
    return outcome;
}

std::vector<Record> Device::fetchedRecords() const
{
    std::vector<Record> records;
    for (const auto& event : delegate.eventsOf<Event::FetchedRecordZoneChanges>())
        for (const auto& modification : event.modifications)
            records.push_back(modification.record);
    return records;
}

std::vector<RecordID> Device::fetchedDeletions() const
{
    std::vector<RecordID> ids;
    for (const auto& event : delegate.eventsOf<Event::FetchedRecordZoneChanges>())
        for (const auto& deletion : event.deletions)
            ids.push_back(deletion.recordID);
    return ids;
}

std::optional<SyncEngineState::Serialization> Device::lastState() const
{
    auto updates = delegate.eventsOf<Event::StateUpdate>();
    if (updates.empty())
        return std::nullopt;
    return updates.back().stateSerialization;
}

}  // namespace cloudtest
