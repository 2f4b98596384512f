// How long a send of ten clips and their fetch on another device take over the program's
// real main loop (the store works on its background thread), over the embedded SQLite file
// and over a PostgreSQL server on this machine with durable commits, reached through its unix
// socket and over TCP on 127.0.0.1, side by side. Wall time and the CPU time of the whole
// process; "send_ms" and "fetch_ms" split the wall time of one iteration.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include "platform/cloud/container.h"
#include "platform/cloud/database.h"
#include "platform/cloud/sync_engine.h"
#include "platform/linux/main_loop_scheduler.h"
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
    Device(platform::Scheduler& scheduler, const CloudConfiguration& configuration)
        : container(Container::withIdentifier("app.nimbra.Bench", scheduler, configuration)),
          engine(SyncEngine::Configuration{container->privateDatabase(), std::nullopt, &delegate})
    {
    }

    // Runs the main loop until the operation completes; its failure, if any.
    std::optional<Error> run(bool send)
    {
        QEventLoop loop;
        bool done = false;
        std::optional<Error> outcome;
        auto completion = [&](platform::Result<void, Error> result) {
            done = true;
            if (!result.ok())
                outcome = std::move(result).error();
            loop.quit();
        };
        if (send)
            engine.sendChanges({}, completion);
        else
            engine.fetchChanges({}, completion);
        if (!done)
            loop.exec();
        return outcome;
    }

    std::shared_ptr<Container> container;
    Delegate delegate;
    SyncEngine engine;
};

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "cloud_sync_engine_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Ten changed clips sent by one device, then fetched by another: the two stretches together.
void sendAndFetchTenClips(benchmark::State& state, const CloudConfiguration& configuration)
{
    application();
    auto scheduler = platform::linux_desktop::makeMainLoopScheduler();
    {
        Device sender(*scheduler, configuration);
        Device receiver(*scheduler, configuration);
        sender.engine.state().add({PendingDatabaseChange::saveZone(RecordZone{zone})});
        if (auto error = sender.run(true)) {
            state.SkipWithError(("cannot set up: " + error->localizedDescription).c_str());
            return;
        }

        std::vector<PendingRecordZoneChange> ten;
        for (int i = 0; i < 10; ++i)
            ten.push_back(PendingRecordZoneChange::saveRecord(RecordID{"clip-" + std::to_string(i), zone}));
        using Clock = std::chrono::steady_clock;
        Clock::duration sending{};
        Clock::duration fetching{};
        for (auto _ : state) {
            sender.engine.state().add(ten);
            const auto start = Clock::now();
            const auto sent = sender.run(true);
            const auto between = Clock::now();
            const auto fetched = receiver.run(false);
            fetching += Clock::now() - between;
            sending += between - start;
            if (sent || fetched) {
                state.SkipWithError("an operation failed");
                break;
            }
        }
        if (!sender.engine.state().pendingRecordZoneChanges().empty())
            state.SkipWithError("the sends did not go through");
        const auto perIteration = [&](Clock::duration total) {
            return benchmark::Counter(std::chrono::duration<double, std::milli>(total).count(),
                                      benchmark::Counter::kAvgIterations);
        };
        state.counters["send_ms"] = perIteration(sending);
        state.counters["fetch_ms"] = perIteration(fetching);
        state.counters["fetched"] =
            benchmark::Counter(static_cast<double>(receiver.delegate.received), benchmark::Counter::kAvgIterations);
    }
}

void BM_SendAndFetchTenClips_SQLite(benchmark::State& state)
{
    testsupport::TempFolder folder;
    sendAndFetchTenClips(state, CloudConfiguration{folder.path()});
}
BENCHMARK(BM_SendAndFetchTenClips_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The durable server, reached through its unix socket or over TCP on 127.0.0.1.
void BM_SendAndFetchTenClips_PostgreSQL(benchmark::State& state, bool overLoopback)
{
    std::string whyNot;
    auto* server = cloudtest::PostgresServer::shared(&whyNot, cloudtest::PostgresServer::Durability::durable,
                                                     cloudtest::PostgresServer::Listening::socketAndLoopback);
    if (!server) {
        state.SkipWithError(whyNot.c_str());
        return;
    }
    testsupport::TempFolder assets;
    const auto database = server->createDatabase();
    auto connection = overLoopback ? server->loopbackConnectionString("alice", database)
                                   : server->connectionString("alice", database);
    if (!connection) {
        state.SkipWithError("the server does not listen on 127.0.0.1");
        return;
    }
    sendAndFetchTenClips(state, CloudConfiguration{std::nullopt, ServerConnection{*connection, assets.path()}});
}
BENCHMARK_CAPTURE(BM_SendAndFetchTenClips_PostgreSQL, Socket, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_SendAndFetchTenClips_PostgreSQL, Loopback, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
