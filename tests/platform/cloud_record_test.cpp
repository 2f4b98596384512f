// Records, their system-field archive, the engine state's queue and serialization, and the
// platform configuration file: the values the sync builds on, without a database.

#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/cloud/cloud_configuration.h"
#include "platform/cloud/record.h"
#include "platform/cloud/sync_engine_state.h"
#include "platform/support/cloud_devices.h"

namespace {

using namespace platform::cloud;
using cloudtest::recordID;
using testsupport::TempFolder;

TEST(CloudRecord, TypedValuesAndClearedKeys)
{
    Record record("Clip", recordID("A"));
    record.setValue("text", std::string("こんにちは"));
    record.setValue("date", Date{788918400.25});
    record.setValue("image", Asset("/tmp/a.png"));
    record.setValue("sourceAppName", std::nullopt);

    EXPECT_EQ(record.stringValue("text"), "こんにちは");
    EXPECT_EQ(record.dateValue("date"), Date{788918400.25});
    EXPECT_EQ(record.assetValue("image")->fileURL(), std::filesystem::path("/tmp/a.png"));
    // A value of another type reads as missing.
    EXPECT_EQ(record.stringValue("date"), std::nullopt);
    EXPECT_EQ(record.dateValue("text"), std::nullopt);
    EXPECT_EQ(record.assetValue("text"), std::nullopt);
    EXPECT_EQ(record.value("sourceAppName"), std::nullopt);

    EXPECT_EQ(record.allKeys(), (std::vector<std::string>{"date", "image", "text"}));
    // Clearing is a change too: the save clears the key on the server.
    EXPECT_EQ(record.changedKeys(), (std::vector<std::string>{"date", "image", "sourceAppName", "text"}));
    EXPECT_EQ(record.recordChangeTag(), std::nullopt);
}

TEST(CloudRecord, SystemFieldsRoundTripWithoutValues)
{
    Record record("Clip", RecordID{"B", RecordZoneID{"History", "someone"}});
    record.setValue("text", std::string("x"));
    auto rebuilt = Record::fromSystemFields(record.encodeSystemFields());
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->recordID(), record.recordID());
    EXPECT_EQ(rebuilt->recordType(), "Clip");
    EXPECT_EQ(rebuilt->recordChangeTag(), std::nullopt);
    EXPECT_TRUE(rebuilt->allKeys().empty());
    EXPECT_TRUE(rebuilt->changedKeys().empty());
}

TEST(CloudRecord, ForeignOrDamagedArchivesGiveNoRecord)
{
    const auto good = Record("Clip", recordID("C")).encodeSystemFields();
    const std::string goodText(good.begin(), good.end());
    const std::vector<std::string> cases = {
        "",
        "not json",
        "[]",
        std::string("\xff\xfe\x00", 3),
        goodText.substr(0, goodText.size() / 2),
        R"({"archive":"something else","version":1,"recordType":"Clip","recordName":"C","zoneName":"History","ownerName":"o","changeTag":null,"created":null,"modified":null})",
        R"({"archive":"nimbra.cloud.systemFields","version":2,"recordType":"Clip","recordName":"C","zoneName":"History","ownerName":"o","changeTag":null,"created":null,"modified":null})",
        R"({"archive":"nimbra.cloud.systemFields","version":1,"recordType":"Clip","recordName":7,"zoneName":"History","ownerName":"o","changeTag":null,"created":null,"modified":null})",
        R"({"archive":"nimbra.cloud.systemFields","version":1,"recordType":"Clip","recordName":"C","zoneName":"History","ownerName":"o","changeTag":3,"created":null,"modified":null})",
        R"({"archive":"nimbra.cloud.systemFields","version":1,"recordType":"Clip","recordName":"C","zoneName":"History","ownerName":"o","changeTag":null,"created":"today","modified":null})",
    };
    for (const auto& text : cases) {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_FALSE(Record::fromSystemFields(bytes)) << text;
    }
}

TEST(CloudEngineState, QueueKeepsOrderAndDuplicatesAndSurvivesSerialization)
{
    SyncEngineState state(std::nullopt);
    const auto a = PendingRecordZoneChange::saveRecord(recordID("A"));
    const auto b = PendingRecordZoneChange::deleteRecord(recordID("B"));
    state.add({a, b, a});
    state.add({PendingDatabaseChange::saveZone(RecordZone{cloudtest::zone})});
    EXPECT_EQ(state.pendingRecordZoneChanges(), (std::vector<PendingRecordZoneChange>{a, b, a}));

    auto decoded = SyncEngineState::Serialization::decode(state.serialization().encode());
    ASSERT_TRUE(decoded);
    SyncEngineState restored(*decoded);
    EXPECT_EQ(restored.pendingRecordZoneChanges(), state.pendingRecordZoneChanges());
    EXPECT_EQ(restored.pendingDatabaseChanges(), state.pendingDatabaseChanges());
    EXPECT_EQ(restored.serialization(), state.serialization());

    // remove takes out every equal change, and only those.
    state.remove({a});
    EXPECT_EQ(state.pendingRecordZoneChanges(), (std::vector<PendingRecordZoneChange>{b}));
}

TEST(CloudEngineState, UndecodableSerializationsAreRefused)
{
    SyncEngineState state(std::nullopt);
    state.add({PendingRecordZoneChange::saveRecord(recordID("A"))});
    auto json = nlohmann::json::parse(state.serialization().encode());

    std::vector<std::string> cases = {"", "{", "null", "[]", "{}"};
    auto mutated = [&](auto change) {
        auto copy = json;
        change(copy);
        return copy.dump();
    };
    cases.push_back(mutated([](auto& j) { j["version"] = 99; }));
    cases.push_back(mutated([](auto& j) { j.erase("device"); }));
    cases.push_back(mutated([](auto& j) { j["databaseToken"] = "3"; }));
    cases.push_back(mutated([](auto& j) { j["pendingRecordZoneChanges"][0]["change"] = "renameRecord"; }));
    cases.push_back(mutated([](auto& j) { j["pendingRecordZoneChanges"][0].erase("recordName"); }));
    cases.push_back(mutated([](auto& j) { j["zoneTokens"] = nlohmann::json::array({{{"zoneName", "History"}}}); }));
    for (const auto& text : cases)
        EXPECT_FALSE(SyncEngineState::Serialization::decode(text)) << text;
}

TEST(CloudConfiguration, FileNamesTheFolderOrSignsOut)
{
    TempFolder temp;
    const auto file = temp.path() / "cloud.json";
    const std::filesystem::path fallback = "/data/nimbra/cloud";
    struct Case {
        std::optional<std::string> content;  // no file when absent
        std::optional<std::filesystem::path> folder;
    };
    const std::vector<Case> cases = {
        {std::nullopt, fallback},
        {R"({})", fallback},
        {R"({"databaseFolder": "/srv/cloud"})", std::filesystem::path("/srv/cloud")},
        {R"({"databaseFolder": null})", std::nullopt},
        {R"({"databaseFolder": "relative/cloud"})", std::nullopt},
        {R"({"databaseFolder": 3})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        if (c.content)
            std::ofstream(file) << *c.content;
        EXPECT_EQ(CloudConfiguration::read(file, fallback).databaseFolder, c.folder) << c.content.value_or("(none)");
    }

    // A pipe in the file's place would hold a plain open until some writer came along:
    // it is a file that cannot be read, so the user counts as signed out.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(CloudConfiguration::read(file, fallback).databaseFolder, std::nullopt);
}

TEST(CloudConfiguration, ServerIsAConnectionStringOrServiceNeverAPassword)
{
    TempFolder temp;
    const auto file = temp.path() / "cloud.json";
    const std::filesystem::path assets = "/data/nimbra/cloud-assets";
    struct Case {
        std::string content;
        std::optional<std::string> connection;  // signed out when absent
    };
    const std::vector<Case> cases = {
        {R"({"server": "host=db.example dbname=nimbra"})", "host=db.example dbname=nimbra"},
        {R"({"server": "postgresql://alice@db.example/nimbra"})", "postgresql://alice@db.example/nimbra"},
        {R"({"server": {"service": "nimbra"}})", "service='nimbra'"},
        // Quoted: a service name cannot smuggle in other settings.
        {R"({"server": {"service": "x' host='elsewhere"}})", R"(service='x\' host=\'elsewhere')"},
        {R"({"server": "host=db.example password=secret"})", std::nullopt},
        {R"({"server": "postgresql://alice:secret@db.example/nimbra"})", std::nullopt},
        {R"({"server": "host='unterminated"})", std::nullopt},
        {R"({"server": {"host": "db.example"}})", std::nullopt},
        {R"({"server": "host=db.example", "databaseFolder": "/srv/cloud"})", std::nullopt},
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.content;
        const auto configuration = CloudConfiguration::read(file, "/fallback", assets);
        EXPECT_EQ(configuration.databaseFolder, std::nullopt) << c.content;
        EXPECT_EQ(configuration.signedIn(), c.connection.has_value()) << c.content;
        if (c.connection && configuration.server) {
            EXPECT_EQ(configuration.server->connectionString, *c.connection);
            EXPECT_EQ(configuration.server->assetCacheFolder, assets);
        }
    }
}

TEST(CloudConfiguration, LoadFollowsTheXdgFolders)
{
    TempFolder temp;
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    EXPECT_EQ(CloudConfiguration::load().databaseFolder, temp.path() / "data" / "nimbra" / "cloud");

    std::filesystem::create_directories(temp.path() / "config" / "nimbra");
    std::ofstream(temp.path() / "config" / "nimbra" / "cloud.json") << R"({"databaseFolder": null})";
    EXPECT_EQ(CloudConfiguration::load().databaseFolder, std::nullopt);
}

}  // namespace
