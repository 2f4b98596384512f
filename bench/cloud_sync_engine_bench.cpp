// How long one send and fetch of a history's worth of clips takes, over the embedded SQLite
// file and over a PostgreSQL server on this machine (unix socket, durable commits), side by
// side.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/cloud/container.h"
#include "platform/cloud/database.h"
#include "platform/cloud/sync_engine.h"
#include "platform/sim/sim_scheduler.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"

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
    Device(platform::sim::SimScheduler& scheduler, const CloudConfiguration& configuration)
        : container(Container::withIdentifier("app.nimbra.Bench", scheduler, configuration)),
          engine(SyncEngine::Configuration{container->privateDatabase(), std::nullopt, &delegate})
    {
    }
    std::shared_ptr<Container> container;
    Delegate delegate;
    SyncEngine engine;
};

// Ten changed clips sent by one device, then fetched by another: the two stretches together.
void sendAndFetchTenClips(benchmark::State& state, const CloudConfiguration& configuration)
{
    platform::sim::SimScheduler scheduler;
    Device sender(scheduler, configuration);
    Device receiver(scheduler, configuration);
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
    if (!sender.engine.state().pendingRecordZoneChanges().empty())
        state.SkipWithError("the sends did not go through");
    state.counters["fetched"] =
        benchmark::Counter(static_cast<double>(receiver.delegate.received), benchmark::Counter::kAvgIterations);
}

void BM_SendAndFetchTenClips_SQLite(benchmark::State& state)
{
    testsupport::TempFolder folder;
    sendAndFetchTenClips(state, CloudConfiguration{folder.path()});
}
BENCHMARK(BM_SendAndFetchTenClips_SQLite)->Unit(benchmark::kMillisecond);

void BM_SendAndFetchTenClips_PostgreSQL(benchmark::State& state)
{
    std::string whyNot;
    auto* server = cloudtest::PostgresServer::shared(&whyNot, cloudtest::PostgresServer::Durability::durable);
    if (!server) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    testsupport::TempFolder assets;
    const auto database = server->createDatabase();
    sendAndFetchTenClips(state, CloudConfiguration{std::nullopt,
                                                   ServerConnection{server->connectionString("alice", database), assets.path()}});
}
BENCHMARK(BM_SendAndFetchTenClips_PostgreSQL)->Unit(benchmark::kMillisecond);

}  // namespace
