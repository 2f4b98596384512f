// What only a shared server asks of the cloud database: each user's rows stay theirs, a
// server that dies in the middle of a send leaves no half change and loses nothing, and an
// unreachable server or a refused login reach the sync as its own error codes.

#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "platform/support/cloud_devices.h"
#include "support/cloud_backends.h"

namespace {

using namespace platform::cloud;
using cloudtest::Device;
using cloudtest::PostgresBackend;
using cloudtest::recordID;
using cloudtest::textRecord;
using platform::sim::SimScheduler;
using testsupport::TempFolder;

class CloudPostgres : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto why = backend.unavailable())
            GTEST_SKIP() << *why;
    }

    // A statement run directly as the role; the rows it returned or changed.
    int rowsAs(const std::string& role, const std::string& sql)
    {
        PGconn* connection = PQconnectdb(backend.server->connectionString(role, backend.database).c_str());
        EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
        PGresult* result = PQexec(connection, sql.c_str());
        const auto status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << sql << ": " << PQresultErrorMessage(result);
        const int rows = status == PGRES_TUPLES_OK ? PQntuples(result) : std::atoi(PQcmdTuples(result));
        PQclear(result);
        PQfinish(connection);
        return rows;
    }

    std::vector<std::string> fetchedTexts(Device& device)
    {
        std::vector<std::string> texts;
        for (const auto& record : device.fetchedRecords())
            texts.push_back(record.stringValue("text").value_or("?"));
        return texts;
    }

    PostgresBackend backend;
    SimScheduler scheduler;
};

TEST_F(CloudPostgres, SecondRoleCannotReadOrChangeTheFirstRolesRecords)
{
    Device alice(scheduler, backend.configuration("alice"));
    alice.queueZone();
    alice.queueSave(textRecord("A", "alice's secret"));
    ASSERT_EQ(alice.send(), std::nullopt);

    // Through the program: bob's account over the same container is empty and his own.
    Device bob(scheduler, backend.configuration("bob"));
    ASSERT_EQ(bob.fetch(), std::nullopt);
    EXPECT_TRUE(bob.fetchedRecords().empty());
    bob.queueZone();
    bob.queueSave(textRecord("A", "bob's"));
    ASSERT_EQ(bob.send(), std::nullopt);
    EXPECT_EQ(bob.delegate.eventsOf<Event::SentRecordZoneChanges>().back().savedRecords.size(), 1u);

    // Straight at the tables: nothing of alice's to see, change, delete or forge.
    EXPECT_EQ(rowsAs("bob", "SELECT * FROM nimbra.records WHERE fields LIKE '%alice%'"), 0);
    EXPECT_EQ(rowsAs("bob", "SELECT * FROM nimbra.records WHERE owner = 'alice'"), 0);
    EXPECT_EQ(rowsAs("bob", "UPDATE nimbra.records SET fields = '{}' WHERE owner = 'alice'"), 0);
    EXPECT_EQ(rowsAs("bob", "DELETE FROM nimbra.record_changes WHERE owner = 'alice'"), 0);
    EXPECT_EQ(rowsAs("bob", "DELETE FROM nimbra.assets"), 0);
    {
        PGconn* connection = PQconnectdb(backend.server->connectionString("bob", backend.database).c_str());
        PGresult* forged = PQexec(connection,
                                  "INSERT INTO nimbra.records(owner, container, zone_name, owner_name, record_name, "
                                  "record_type, fields, assets, change_tag, created, modified) VALUES('alice', "
                                  "'app.nimbra.Test', 'History', '_currentUser', 'F', 'Clip', '{}', '[]', '1', 0, 0)");
        EXPECT_EQ(PQresultStatus(forged), PGRES_FATAL_ERROR);  // the policy's check refuses it
        PQclear(forged);
        PGresult* disable = PQexec(connection, "ALTER TABLE nimbra.records DISABLE ROW LEVEL SECURITY");
        EXPECT_EQ(PQresultStatus(disable), PGRES_FATAL_ERROR);  // not bob's table
        PQclear(disable);
        PQfinish(connection);
    }

    Device aliceAgain(scheduler, backend.configuration("alice"));
    ASSERT_EQ(aliceAgain.fetch(), std::nullopt);
    EXPECT_EQ(fetchedTexts(aliceAgain), std::vector<std::string>{"alice's secret"});
    EXPECT_EQ(alice.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
    EXPECT_EQ(bob.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
}

TEST_F(CloudPostgres, ServerKilledMidSendLeavesNoHalfChangeAndLosesNothing)
{
    Device a(scheduler, backend.configuration());
    Device b(scheduler, backend.configuration());
    a.queueZone();
    ASSERT_EQ(a.send(), std::nullopt);
    for (const auto* name : {"R1", "R2", "R3", "R4", "R5"})
        a.queueSave(textRecord(name, name));

    // The third save's transaction is written but not committed when the server dies.
    int commits = 0;
    a.container->privateDatabase()->setBeforeCommitForTesting([&] {
        if (++commits == 3)
            backend.server->kill();
    });
    auto error = a.send();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isTransient()) << static_cast<int>(error->code) << error->localizedDescription;
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges().size(), 3u);
    a.container->privateDatabase()->setBeforeCommitForTesting({});

    // While it is down: the sync's network codes, the queue kept.
    auto down = b.fetch();
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->code == ErrorCode::networkUnavailable || down->code == ErrorCode::networkFailure)
        << static_cast<int>(down->code);

    backend.server->start();
    ASSERT_EQ(b.fetch(), std::nullopt);
    EXPECT_EQ(fetchedTexts(b), (std::vector<std::string>{"R1", "R2"}));
    EXPECT_EQ(a.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);

    ASSERT_EQ(a.send(), std::nullopt);
    EXPECT_TRUE(a.engine->state().pendingRecordZoneChanges().empty());
    b.delegate.events.clear();
    ASSERT_EQ(b.fetch(), std::nullopt);
    EXPECT_EQ(fetchedTexts(b), (std::vector<std::string>{"R3", "R4", "R5"}));
    EXPECT_EQ(rowsAs("alice", "SELECT * FROM nimbra.records"), 5);
}

TEST_F(CloudPostgres, FetchedDeletionsAndReplacementsSweepTheirCachedAssetFiles)
{
    TempFolder source;
    auto imageRecord = [&](const std::string& name, const std::string& bytes) {
        const auto file = source.path() / (name + bytes + ".png");
        std::ofstream(file, std::ios::binary) << bytes;
        Record record("Clip", recordID(name));
        record.setValue("image", Asset(file));
        return record;
    };
    auto cachedFile = [](const Record& record) { return *record.assetValue("image")->fileURL(); };

    // B is another machine: its cache is its own.
    TempFolder otherCache;
    auto otherMachine = backend.configuration();
    otherMachine.server->assetCacheFolder = otherCache.path();
    Device a(scheduler, backend.configuration());
    Device b(scheduler, otherMachine);
    a.queueZone();
    for (const auto* name : {"GONE", "REPLACED", "KEPT"})
        a.queueSave(imageRecord(name, "first"));
    ASSERT_EQ(a.send(), std::nullopt);
    ASSERT_EQ(b.fetch(), std::nullopt);
    std::map<std::string, std::filesystem::path> first;
    for (const auto& record : b.fetchedRecords())
        first[record.recordID().recordName] = cachedFile(record);
    ASSERT_EQ(first.size(), 3u);
    std::ofstream(otherCache.path() / "notes.txt") << "not ours";

    a.queueDelete(recordID("GONE"));
    ASSERT_EQ(a.send(), std::nullopt);
    Record replaced = a.delegate.eventsOf<Event::SentRecordZoneChanges>().at(0).savedRecords.at(1);
    ASSERT_EQ(replaced.recordID(), recordID("REPLACED"));
    replaced.setValue("image", imageRecord("REPLACED", "second").assetValue("image").value());
    a.queueSave(replaced);
    ASSERT_EQ(a.send(), std::nullopt);

    b.delegate.events.clear();
    ASSERT_EQ(b.fetch(), std::nullopt);
    EXPECT_EQ(b.fetchedDeletions(), std::vector<RecordID>{recordID("GONE")});
    ASSERT_EQ(b.fetchedRecords().size(), 1u);
    const auto second = cachedFile(b.fetchedRecords().at(0));
    EXPECT_EQ(testsupport::readFile(second), "second");
    EXPECT_FALSE(std::filesystem::exists(first["GONE"]));
    EXPECT_FALSE(std::filesystem::exists(first["REPLACED"]));
    EXPECT_TRUE(std::filesystem::exists(first["KEPT"]));
    EXPECT_TRUE(std::filesystem::exists(otherCache.path() / "notes.txt"));
}

TEST_F(CloudPostgres, UnreachableServerAndRefusedLoginReachTheSyncAsItsCodes)
{
    TempFolder nowhere;
    struct Case {
        std::string connection;
        ErrorCode code;
    };
    const std::vector<Case> cases = {
        {"host=" + nowhere.path().string() + " dbname=nimbra", ErrorCode::networkUnavailable},
        {backend.server->connectionString("refused", backend.database), ErrorCode::notAuthenticated},
        {backend.server->connectionString("nobody_here", backend.database), ErrorCode::notAuthenticated},
    };
    for (const auto& c : cases) {
        Device device(scheduler, CloudConfiguration{std::nullopt, ServerConnection{c.connection, nowhere.path()}});
        device.queueSave(textRecord("KEPT", "kept"));
        auto error = device.send();
        ASSERT_TRUE(error) << c.connection;
        EXPECT_EQ(error->code, c.code) << c.connection << ": " << error->localizedDescription;
        EXPECT_EQ(device.engine->state().pendingRecordZoneChanges().size(), 1u);
    }
}

}  // namespace
