// How long the main loop is held by the cloud database: the sync engine does its SQLite work
// in blocks posted to the main loop, so one send or fetch of a history's worth of clips is
// one stretch the program cannot answer the user in.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/cloud/container.h"
#include "platform/cloud/database.h"
#include "platform/cloud/sync_engine.h"
#include "platform/sim/sim_scheduler.h"

namespace {

using namespace platform::cloud;

const RecordZoneID zone{"History"};

class Delegate final : public SyncEngineDelegate {
public:
    void handleEvent(const SyncEngineEvent& event, SyncEngine&) override
    {
        if (const auto* fetched = std::get_if<Event::FetchedRecordZoneChanges>(&event))
            received += fetched->modifications.size();
        if (const auto* sent = std::get_if<Event::SentRecordZoneChanges>(&event))
            for (const auto& record : sent->savedRecords)
                saved.insert_or_assign(record.recordID(), record);
    }
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext&, SyncEngine& engine) override
    {
        const auto& pending = engine.state().pendingRecordZoneChanges();
        if (pending.empty())
            return std::nullopt;
        return RecordZoneChangeBatch(pending, [this](const RecordID& id) -> std::optional<Record> {
            // On top of the last saved version, as the history's sync does with its cache.
            auto known = saved.find(id);
            Record record = known != saved.end() ? *Record::fromSystemFields(known->second.encodeSystemFields())
                                                 : Record("Clip", id);
            record.setValue("text", "clip " + id.recordName + " " + std::to_string(++version));
            record.setValue("kind", std::string("text"));
            record.setValue("date", Date{788918400.0 + version});
            return record;
        });
    }

    std::map<RecordID, Record> saved;
    std::size_t received = 0;
    int version = 0;
};

struct Device {
    Device(platform::sim::SimScheduler& scheduler, const std::filesystem::path& folder)
        : container(Container::withIdentifier("app.nimbra.Bench", scheduler, CloudConfiguration{folder})),
          engine(SyncEngine::Configuration{container->privateDatabase(), std::nullopt, &delegate})
    {
    }
    std::shared_ptr<Container> container;
    Delegate delegate;
    SyncEngine engine;
};

// Ten changed clips sent by one device, then fetched by another: the two stretches together.
void BM_SendAndFetchTenClips(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    {
        platform::sim::SimScheduler scheduler;
        Device sender(scheduler, folder);
        Device receiver(scheduler, folder);
        sender.engine.state().add({PendingDatabaseChange::saveZone(RecordZone{zone})});
        scheduler.runPending();

        std::vector<PendingRecordZoneChange> ten;
        for (int i = 0; i < 10; ++i)
            ten.push_back(PendingRecordZoneChange::saveRecord(RecordID{"clip-" + std::to_string(i), zone}));
        for (auto _ : state) {
            sender.engine.state().add(ten);
            sender.engine.sendChanges({});
            receiver.engine.fetchChanges({});
            scheduler.runPending();
        }
        state.counters["fetched"] = benchmark::Counter(static_cast<double>(receiver.delegate.received),
                                                       benchmark::Counter::kAvgIterations);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SendAndFetchTenClips)->Unit(benchmark::kMillisecond);

}  // namespace
