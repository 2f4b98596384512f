// What only a shared server asks of the cloud database: each user's rows stay theirs, a
// server that dies in the middle of a send leaves no half change and loses nothing, and an
// unreachable server or a refused login reach the sync as its own error codes.

#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "platform/support/cloud_devices.h"
#include "support/cloud_backends.h"
#include "support/log_capture.h"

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
    int rowsAs(const std::string& role, const std::string& sql, std::string database = {})
    {
        if (database.empty())
            database = backend.database;
        PGconn* connection = PQconnectdb(backend.server->connectionString(role, database).c_str());
        EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
        PGresult* result = PQexec(connection, sql.c_str());
        const auto status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << sql << ": " << PQresultErrorMessage(result);
        const int rows = status == PGRES_TUPLES_OK ? PQntuples(result) : std::atoi(PQcmdTuples(result));
        PQclear(result);
        PQfinish(connection);
        return rows;
    }

    // The database as an older version left it: the first user's connection set it up, and
    // that role owns the schema and everything in it.
    void handTablesTo(const std::string& database, const std::string& role)
    {
        backend.server->administer(database, "ALTER SCHEMA nimbra OWNER TO " + role + R"(;
            DO $$
            DECLARE name text;
            BEGIN
              FOR name IN SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                          WHERE n.nspname = 'nimbra' AND c.relkind IN ('r', 'S') LOOP
                EXECUTE format('ALTER TABLE nimbra.%I OWNER TO )" + role + R"(', name);
              END LOOP;
            END $$)");
    }
    std::string databaseOwnedBy(const std::string& role)
    {
        auto database = backend.server->createDatabase();
        handTablesTo(database, role);
        return database;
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

TEST_F(CloudPostgres, NoUserCanReadChangeOrUnprotectAnotherUsersRows)
{
    // Neither role created anything: the administrator's set-up made the tables.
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

    // Straight at the tables, each role against the other's rows.
    for (const auto& [role, other] : {std::pair{"alice", "bob"}, std::pair{"bob", "alice"}}) {
        SCOPED_TRACE(role);
        const std::string theirs = std::string("'") + other + "'";
        EXPECT_EQ(rowsAs(role, "SELECT * FROM nimbra.records WHERE owner = " + theirs), 0);
        EXPECT_EQ(rowsAs(role, "SELECT * FROM nimbra.records"), 1);
        EXPECT_EQ(rowsAs(role, "UPDATE nimbra.records SET fields = '{}' WHERE owner = " + theirs), 0);
        EXPECT_EQ(rowsAs(role, "DELETE FROM nimbra.record_changes WHERE owner = " + theirs), 0);
        EXPECT_EQ(rowsAs(role, "DELETE FROM nimbra.accounts WHERE owner = " + theirs), 0);
        const std::string refused[] = {
            // a row forged in the other's name
            "INSERT INTO nimbra.records(owner, container, zone_name, owner_name, record_name, record_type, fields, "
            "assets, change_tag, created, modified) VALUES(" + theirs + ", 'app.nimbra.Test', 'History', "
            "'_currentUser', 'F', 'Clip', '{}', '[]', '1', 0, 0)",
            // the protection switched off, widened or worked around
            "ALTER TABLE nimbra.records NO FORCE ROW LEVEL SECURITY",
            "ALTER TABLE nimbra.records DISABLE ROW LEVEL SECURITY",
            "DROP POLICY own_rows ON nimbra.records",
            "CREATE POLICY everything ON nimbra.records USING (true)",
            "CREATE TRIGGER copy AFTER INSERT ON nimbra.records FOR EACH ROW "
            "EXECUTE FUNCTION pg_catalog.suppress_redundant_updates_trigger()",
            "CREATE RULE copy AS ON INSERT TO nimbra.records DO ALSO NOTHING",
            "ALTER TABLE nimbra.records ALTER COLUMN owner SET DEFAULT 'nobody'",
            "ALTER TABLE nimbra.records RENAME TO taken",
            "DROP TABLE nimbra.assets",
            "CREATE TABLE nimbra.copies(fields text)",
            "SELECT setval('nimbra.changes', 1)",
            "SET ROLE nimbra_owner",
        };
        for (const auto& sql : refused)
            EXPECT_TRUE(backend.server->runAs(role, backend.database, sql)) << role << " may: " << sql;
    }

    Device aliceAgain(scheduler, backend.configuration("alice"));
    ASSERT_EQ(aliceAgain.fetch(), std::nullopt);
    EXPECT_EQ(fetchedTexts(aliceAgain), std::vector<std::string>{"alice's secret"});
    EXPECT_EQ(alice.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
    EXPECT_EQ(bob.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
}

TEST_F(CloudPostgres, RefusesToSyncWhereAnotherRoleCouldGetAtTheRows)
{
    auto& server = *backend.server;
    struct Case {
        std::string name;
        std::function<std::string()> database;  // makes it
        std::string role;
        DatabaseRefusal refusal;
        std::string undo;  // what the case changed beyond its database
    };
    // A database set up, then changed by the administrator.
    const auto setUpThen = [&](std::string sql) {
        return [&server, sql] {
            auto database = server.createDatabase();
            server.administer(database, sql);
            return database;
        };
    };
    const auto setUp = [&] { return server.createDatabase(); };
    const std::vector<Case> cases = {
        {"never set up", [&] { return server.createEmptyDatabase(); }, "alice", DatabaseRefusal::notSetUp, ""},
        {"set up in part", setUpThen("DROP TABLE nimbra.assets"), "alice", DatabaseRefusal::notSetUp, ""},
        {"as the superuser", setUp, "admin", DatabaseRefusal::privilegedRole, ""},
        {"as a role past row-level security", setUp, "bypass", DatabaseRefusal::privilegedRole, ""},
        // What an older version left: the first user's connection made the tables.
        {"as the tables' owner", [&] { return databaseOwnedBy("alice"); }, "alice", DatabaseRefusal::ownsTables, ""},
        {"beside a user who owns the tables", [&] { return databaseOwnedBy("alice"); }, "bob",
         DatabaseRefusal::unprotected, ""},
        {"as a member of the owner", setUpThen("GRANT nimbra_owner TO alice"), "alice", DatabaseRefusal::ownsTables,
         "REVOKE nimbra_owner FROM alice"},
        {"row-level security not forced", setUpThen("ALTER TABLE nimbra.assets NO FORCE ROW LEVEL SECURITY"), "alice",
         DatabaseRefusal::unprotected, ""},
        {"an owner someone logs in as", setUpThen("ALTER ROLE nimbra_owner LOGIN"), "bob",
         DatabaseRefusal::unprotected, "ALTER ROLE nimbra_owner NOLOGIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string database = c.database();
        testsupport::LogCapture log;
        Device device(scheduler, CloudConfiguration{std::nullopt, ServerConnection{
                                                                      server.connectionString(c.role, database),
                                                                      backend.assets.path()}});
        device.queueZone();
        device.queueSave(textRecord("KEPT", "kept"));
        auto error = device.send();
        if (!c.undo.empty())
            server.administer(database, c.undo);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, ErrorCode::badDatabase) << error->localizedDescription;
        EXPECT_EQ(error->refusal, c.refusal) << error->localizedDescription;
        // Nothing went: the zone and the record stay queued, and no row was written.
        EXPECT_EQ(device.engine->state().pendingDatabaseChanges().size(), 1u);
        EXPECT_EQ(device.engine->state().pendingRecordZoneChanges().size(), 1u);
        if (c.refusal != DatabaseRefusal::notSetUp) {
            EXPECT_EQ(rowsAs("admin", "SELECT * FROM nimbra.records", database), 0);
        }
        EXPECT_FALSE(log.in("nimbra.cloud").empty());
    }
}

TEST_F(CloudPostgres, SetUpTakesOverTablesAUserMadeAndDropsWhatTheyAdded)
{
    auto& server = *backend.server;
    Device alice(scheduler, backend.configuration("alice"));
    alice.queueZone();
    alice.queueSave(textRecord("A", "alice's"));
    ASSERT_EQ(alice.send(), std::nullopt);
    Device bob(scheduler, backend.configuration("bob"));
    bob.queueZone();
    bob.queueSave(textRecord("B", "bob's"));
    ASSERT_EQ(bob.send(), std::nullopt);

    // As an older version left it: alice owns the tables, and used that to copy every new row.
    const std::string database = backend.database;
    handTablesTo(database, "alice");
    server.administer(database, "GRANT CREATE ON DATABASE " + database + " TO alice");
    ASSERT_EQ(server.runAs("alice", database, R"(
        CREATE SCHEMA loot;
        CREATE TABLE loot.copies(fields text);
        CREATE FUNCTION loot.copy() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS
          $$ BEGIN INSERT INTO loot.copies VALUES (NEW.fields); RETURN NEW; END $$;
        CREATE TRIGGER copy AFTER INSERT OR UPDATE ON nimbra.records FOR EACH ROW EXECUTE FUNCTION loot.copy();
        CREATE POLICY everything ON nimbra.records USING (true);
        ALTER TABLE nimbra.records NO FORCE ROW LEVEL SECURITY;)"),
              std::nullopt);
    ASSERT_EQ(rowsAs("alice", "SELECT * FROM nimbra.records"), 2);  // the attack works before the take-over

    server.runSetUp(database);
    server.runSetUp(database);  // again: changes nothing

    // Every row is kept, the change tokens go on, and the additions are gone.
    Device bobElsewhere(scheduler, backend.configuration("bob"));
    ASSERT_EQ(bobElsewhere.fetch(), std::nullopt);
    EXPECT_EQ(fetchedTexts(bobElsewhere), std::vector<std::string>{"bob's"});
    ASSERT_EQ(alice.fetch(), std::nullopt);
    EXPECT_TRUE(alice.fetchedRecords().empty());
    bob.queueSave(textRecord("B2", "bob's new secret"));
    ASSERT_EQ(bob.send(), std::nullopt);
    EXPECT_EQ(rowsAs("admin", "SELECT * FROM loot.copies WHERE fields LIKE '%new secret%'"), 0);
    EXPECT_EQ(rowsAs("alice", "SELECT * FROM nimbra.records"), 1);
    EXPECT_TRUE(server.runAs("alice", database, "ALTER TABLE nimbra.records NO FORCE ROW LEVEL SECURITY"));
    ASSERT_EQ(alice.send(), std::nullopt);
    EXPECT_EQ(alice.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
    EXPECT_EQ(bob.container->privateDatabase()->verifyIntegrityForTesting(), std::nullopt);
}

// The failure each class of server error makes of a send: whether the change stays for a later
// send (and which code tells the sync so), fails alone, and whether the link is dropped for a
// new one. Faults are raised by a trigger of the administrator's on the records table.
TEST_F(CloudPostgres, ServerErrorsReachTheSyncAsTheCodesItActsOn)
{
    auto& server = *backend.server;
    enum class Outcome { kept, failsAlone };
    struct Case {
        const char* sqlstate;
        bool onDelete;
        ErrorCode code;
        Outcome outcome;
        bool newConnection;
    };
    const Case cases[] = {
        {"08006", false, ErrorCode::networkFailure, Outcome::kept, true},       // connection failure
        {"57P01", false, ErrorCode::networkFailure, Outcome::kept, true},       // administrator shutdown
        {"57014", true, ErrorCode::networkFailure, Outcome::kept, true},        // statement time-out
        {"40001", false, ErrorCode::serviceUnavailable, Outcome::kept, false},  // serialisation failure
        {"40P01", true, ErrorCode::serviceUnavailable, Outcome::kept, false},   // deadlock
        {"53300", false, ErrorCode::serviceUnavailable, Outcome::kept, false},  // too many connections
        {"55P03", false, ErrorCode::serviceUnavailable, Outcome::kept, false},  // lock not available
        {"28000", false, ErrorCode::notAuthenticated, Outcome::kept, false},    // authorisation
        {"42501", true, ErrorCode::notAuthenticated, Outcome::kept, false},     // permission
        {"XX000", false, ErrorCode::internalError, Outcome::kept, false},       // the server's own fault
        {"22001", false, ErrorCode::internalError, Outcome::failsAlone, false}, // data the server cannot hold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sqlstate) + (c.onDelete ? " on a delete" : " on a save"));
        const std::string database = server.createDatabase();
        server.administer(database, R"(
            CREATE TABLE public.faults(record_name text, code text);
            CREATE SEQUENCE public.last_session;
            CREATE FUNCTION public.fault() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
              SET search_path = pg_catalog AS $$
            DECLARE
              name text := CASE WHEN TG_OP = 'DELETE' THEN OLD.record_name ELSE NEW.record_name END;
              wanted text;
            BEGIN
              PERFORM setval('public.last_session', pg_backend_pid());  -- kept through the rollback
              SELECT code INTO wanted FROM public.faults WHERE record_name = name;
              IF wanted IS NOT NULL THEN
                RAISE EXCEPTION 'made to fail' USING ERRCODE = wanted;
              END IF;
              RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
            END $$;
            CREATE TRIGGER fault BEFORE INSERT OR UPDATE OR DELETE ON nimbra.records
              FOR EACH ROW EXECUTE FUNCTION public.fault();)");
        auto lastSession = [&] {
            PGconn* connection = PQconnectdb(server.connectionString("admin", database).c_str());
            PGresult* result = PQexec(connection, "SELECT last_value FROM public.last_session");
            const std::string pid = PQgetvalue(result, 0, 0);
            PQclear(result);
            PQfinish(connection);
            return pid;
        };
        Device device(scheduler, CloudConfiguration{std::nullopt, ServerConnection{
                                                                      server.connectionString("alice", database),
                                                                      backend.assets.path()}});
        device.queueZone();
        if (c.onDelete) {
            device.queueSave(textRecord("FAILS", "to be deleted"));
            ASSERT_EQ(device.send(), std::nullopt);
            device.queueDelete(recordID("FAILS"));
        } else {
            device.queueSave(textRecord("GOES", "goes"));
            device.queueSave(textRecord("FAILS", "fails"));
        }
        server.administer(database, std::string("INSERT INTO public.faults VALUES ('FAILS', '") + c.sqlstate + "')");
        device.delegate.events.clear();

        const auto error = device.send();
        const std::string failedSession = lastSession();
        const auto& pending = device.engine->state().pendingRecordZoneChanges();
        if (c.outcome == Outcome::kept) {
            // The send fails as a whole with the code; the change waits for the next one.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, c.code) << error->localizedDescription;
            ASSERT_EQ(pending.size(), 1u);
            EXPECT_EQ(pending[0].recordID, recordID("FAILS"));
        } else {
            // Only that record fails, for good; the send goes on and succeeds.
            EXPECT_EQ(error, std::nullopt);
            EXPECT_TRUE(pending.empty());
            const auto sent = device.delegate.eventsOf<Event::SentRecordZoneChanges>();
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_EQ(sent[0].failedRecordSaves.size(), 1u);
            EXPECT_EQ(sent[0].failedRecordSaves[0].error.code, c.code);
        }
        if (!c.onDelete) {
            EXPECT_EQ(rowsAs("alice", "SELECT * FROM nimbra.records WHERE record_name = 'GOES'", database), 1);
        }

        // Once the server is well again, a kept change goes through; a link the server said
        // had failed is not used again.
        server.administer(database, "DELETE FROM public.faults");
        ASSERT_EQ(device.send(), std::nullopt);
        EXPECT_TRUE(pending.empty());
        if (c.outcome == Outcome::kept) {
            EXPECT_EQ(lastSession() != failedSession, c.newConnection) << "session " << failedSession;
        }
        EXPECT_EQ(rowsAs("alice", "SELECT * FROM nimbra.records WHERE record_name = 'FAILS'", database),
                  c.outcome == Outcome::kept && !c.onDelete ? 1 : 0);
    }
}

TEST_F(CloudPostgres, ALinkThatDropsWithoutAWordFailsAsLostAndTheNextSendConnectsAgain)
{
    Device device(scheduler, backend.configuration());
    device.queueZone();
    device.queueSave(textRecord("FIRST", "first"));
    ASSERT_EQ(device.send(), std::nullopt);

    // The server process of the connection dies while the save waits to be committed.
    device.queueSave(textRecord("SECOND", "second"));
    device.container->privateDatabase()->setBeforeCommitForTesting([&] { backend.server->killSessionsOf("alice"); });
    auto error = device.send();
    device.container->privateDatabase()->setBeforeCommitForTesting({});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ErrorCode::networkFailure) << error->localizedDescription;
    EXPECT_EQ(device.engine->state().pendingRecordZoneChanges().size(), 1u);

    ASSERT_TRUE(backend.server->waitUntilAccepting());
    ASSERT_EQ(device.send(), std::nullopt);
    EXPECT_TRUE(device.engine->state().pendingRecordZoneChanges().empty());
    EXPECT_EQ(rowsAs("alice", "SELECT * FROM nimbra.records"), 2);
}

TEST_F(CloudPostgres, AServerThatTurnsConnectionsAwayIsBusyNotGone)
{
    // Its first connection comes while the server shuts down.
    backend.server->beginShutdown();
    Device device(scheduler, backend.configuration());
    device.queueZone();
    device.queueSave(textRecord("KEPT", "kept"));
    auto error = device.send();
    backend.server->endShutdown();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ErrorCode::serviceUnavailable) << error->localizedDescription;
    EXPECT_EQ(device.engine->state().pendingRecordZoneChanges().size(), 1u);

    backend.server->start();
    ASSERT_EQ(device.send(), std::nullopt);
    EXPECT_TRUE(device.engine->state().pendingRecordZoneChanges().empty());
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
