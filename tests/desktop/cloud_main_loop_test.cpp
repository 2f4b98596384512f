// The cloud database over the real main loop and its background threads: a server that
// stops answering holds only the store's thread, never the loop, and the fetch waiting on it
// ends as a network failure at its time-out.

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "platform/cloud/container.h"
#include "platform/cloud/database.h"
#include "platform/cloud/sync_engine.h"
#include "platform/linux/main_loop_scheduler.h"
#include "support/postgres_server.h"
#include "support/temp_folder.h"

namespace {

using namespace platform::cloud;

class QuietDelegate final : public SyncEngineDelegate {
public:
    void handleEvent(const SyncEngineEvent&, SyncEngine&) override {}
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext&, SyncEngine&) override
    {
        return std::nullopt;
    }
};

class CloudMainLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        server = cloudtest::PostgresServer::shared(&whyNot);
        if (!server)
            GTEST_SKIP() << "no PostgreSQL server for this test: " << whyNot;
        scheduler = platform::linux_desktop::makeMainLoopScheduler();
        const CloudConfiguration configuration{
            std::nullopt, ServerConnection{server->connectionString("alice", server->createDatabase()), assets.path()}};
        container = Container::withIdentifier("app.nimbra.Test", *scheduler, configuration);
        engine = std::make_unique<SyncEngine>(SyncEngine::Configuration{container->privateDatabase(), {}, &delegate});
    }
    void TearDown() override
    {
        if (server)
            server->resume();
        engine.reset();
        container.reset();
        scheduler.reset();
    }

    // Runs the loop until the fetch completes (or a generous guard ends the wait).
    std::optional<Error> fetch()
    {
        QEventLoop loop;
        bool done = false;
        std::optional<Error> outcome;
        engine->fetchChanges({}, [&](platform::Result<void, Error> result) {
            done = true;
            if (!result.ok())
                outcome = std::move(result).error();
            loop.quit();
        });
        auto guard = scheduler->scheduleAfter(120, [&] { loop.quit(); });
        if (!done)
            loop.exec();
        guard->cancel();
        if (!done)
            ADD_FAILURE() << "the fetch did not complete";
        return outcome;
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
    cloudtest::PostgresServer* server = nullptr;
    testsupport::TempFolder assets;
    std::unique_ptr<platform::Scheduler> scheduler;
    std::shared_ptr<Container> container;
    QuietDelegate delegate;
    std::unique_ptr<SyncEngine> engine;
};

TEST_F(CloudMainLoop, StoppedServerHoldsNeitherTheLoopNorTheFetchPastItsTimeOut)
{
    ASSERT_EQ(fetch(), std::nullopt);  // connected and set up

    container->privateDatabase()->setServerReplyTimeoutForTesting(1.5);
    server->pause();
    int ticks = 0;
    auto timer = scheduler->scheduleRepeating(0.02, [&] { ++ticks; });
    const auto error = fetch();
    timer->invalidate();
    server->resume();

    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ErrorCode::networkFailure);
    // 1.5 s of waiting is some 75 ticks of the loop; a held loop would show none.
    EXPECT_GE(ticks, 10);

    // The server is back: the next fetch takes up a new connection and goes through.
    EXPECT_EQ(fetch(), std::nullopt);
}

}  // namespace
