#include "sqlite_record_store.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "asset_files.h"
#include "field_codec.h"
#include "platform/base/uuid_text.h"
#include "platform/files/private_files.h"
#include "platform/log.h"
#include "sqlite_statement.h"

namespace platform::cloud {

namespace {

using nlohmann::json;

constexpr int schemaVersion = 1;
constexpr int busyTimeoutMilliseconds = 5000;

constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS zones(
  zone_name TEXT NOT NULL,
  owner_name TEXT NOT NULL,
  PRIMARY KEY(zone_name, owner_name));
CREATE TABLE IF NOT EXISTS zone_changes(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  zone_name TEXT NOT NULL,
  owner_name TEXT NOT NULL,
  device TEXT NOT NULL,
  UNIQUE(zone_name, owner_name));
CREATE TABLE IF NOT EXISTS records(
  zone_name TEXT NOT NULL,
  owner_name TEXT NOT NULL,
  record_name TEXT NOT NULL,
  record_type TEXT NOT NULL,
  fields TEXT NOT NULL,
  assets TEXT NOT NULL,
  change_tag TEXT NOT NULL,
  created REAL NOT NULL,
  modified REAL NOT NULL,
  PRIMARY KEY(zone_name, owner_name, record_name));
CREATE TABLE IF NOT EXISTS record_changes(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  zone_name TEXT NOT NULL,
  owner_name TEXT NOT NULL,
  record_name TEXT NOT NULL,
  record_type TEXT NOT NULL,
  deleted INTEGER NOT NULL,
  device TEXT NOT NULL,
  UNIQUE(zone_name, owner_name, record_name));
)sql";

std::optional<Row> loadRow(sqlite3* db, const RecordID& id)
{
    Statement query(db,
                    "SELECT record_type, fields, assets, change_tag, created, modified FROM records "
                    "WHERE zone_name = ?1 AND owner_name = ?2 AND record_name = ?3");
    query.bindZone(1, id.zoneID).bind(3, id.recordName);
    if (!query.step())
        return std::nullopt;
    return Row{query.text(0), parseFields(query.text(1)), parseNames(query.text(2)), query.text(3), query.real(4),
               query.real(5)};
}

bool zoneExists(sqlite3* db, const RecordZoneID& zone)
{
    Statement query(db, "SELECT 1 FROM zones WHERE zone_name = ?1 AND owner_name = ?2");
    query.bindZone(1, zone);
    return query.step();
}

// Replaces the record's entry in the log with a new one; its sequence number is new.
long long logRecordChange(sqlite3* db, const RecordID& id, const std::string& recordType, bool deleted,
                          const std::string& device)
{
    Statement remove(db, "DELETE FROM record_changes WHERE zone_name = ?1 AND owner_name = ?2 AND record_name = ?3");
    remove.bindZone(1, id.zoneID).bind(3, id.recordName).run();
    Statement insert(db,
                     "INSERT INTO record_changes(zone_name, owner_name, record_name, record_type, deleted, device) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bindZone(1, id.zoneID)
        .bind(3, id.recordName)
        .bind(4, recordType)
        .bind(5, deleted ? 1LL : 0LL)
        .bind(6, device)
        .run();
    return sqlite3_last_insert_rowid(db);
}

long long maxSequence(sqlite3* db, const char* sql)
{
    Statement query(db, sql);
    query.step();
    return query.isNull(0) ? 0 : query.integer(0);
}

// The account of a set-up file; nothing for a new (empty) file. A file of another format
// is refused rather than changed.
std::optional<std::string> readAccount(sqlite3* db)
{
    {
        Statement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
        if (!table.step())
            return std::nullopt;
    }
    Statement version(db, "SELECT value FROM meta WHERE key = 'schema'");
    if (!version.step())
        return std::nullopt;
    if (version.text(0) != std::to_string(schemaVersion))
        throw StoreFailure{Error(ErrorCode::internalError, "The cloud database file has a format this program does not know.")};
    Statement account(db, "SELECT value FROM meta WHERE key = 'account'");
    if (!account.step())
        return std::nullopt;
    return account.text(0);
}

// Removes what a crash left between copying an asset file and committing its record. Runs
// under the write lock: every writer copies its files only while holding it, so no live
// save can have copied files that are not yet referenced.
// While another connection writes, the sweep is left to a later opening.
void sweepAssets(sqlite3* db, const std::filesystem::path& assetsFolder)
{
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    if ((rc & 0xff) == SQLITE_BUSY)
        return;
    if (rc != SQLITE_OK)
        fail(db, rc);
    Transaction transaction(db, Transaction::Mode::begun);
    std::set<std::string> referenced;
    Statement query(db, "SELECT assets FROM records");
    while (query.step())
        for (auto& name : parseNames(query.text(0)))
            referenced.insert(std::move(name));
    std::error_code error;
    std::vector<std::string> orphans;
    for (const auto& entry : std::filesystem::directory_iterator(assetsFolder, error)) {
        const auto name = entry.path().filename().string();
        if (isAssetName(name) && !referenced.contains(name))
            orphans.push_back(name);
    }
    if (error)
        log("nimbra.cloud", assetsFolder.string() + " cannot be listed, left files stay: " + error.message());
    removeAssetFiles(assetsFolder, orphans);
    transaction.commit();
}

}  // namespace

SqliteRecordStore::SqliteRecordStore(sqlite3* db, std::filesystem::path assetsFolder)
    : db_(db), assetsFolder_(std::move(assetsFolder))
{
}

SqliteRecordStore::~SqliteRecordStore()
{
    sqlite3_close_v2(db_);
}

Result<std::unique_ptr<RecordStore>, Error> SqliteRecordStore::open(const std::filesystem::path& folder,
                                                                    const std::string& identifier)
{
    sqlite3* db = nullptr;
    auto opened = storeOperation<std::unique_ptr<RecordStore>>([&]() -> std::unique_ptr<RecordStore> {
        makePrivateFolder(folder);
        const auto path = folder / (identifier + ".sqlite");
        // Created private before SQLite sees it; its journal files take the same mode.
        if (auto created = files::PrivateFiles::createFile(path); !created.ok())
            failFiles("The cloud database file cannot be opened", created.error());

        const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            fail(db, rc);
        sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
        {
            Statement mode(db, "PRAGMA journal_mode=WAL");
            if (!mode.step() || mode.text(0) != "wal")
                throw StoreFailure{Error(ErrorCode::internalError, "The cloud database cannot share its file.")};
        }
        execute(db, "PRAGMA synchronous=FULL");

        // Most openings find the file set up; only a new file needs the write lock.
        auto account = readAccount(db);
        if (!account) {
            Transaction transaction(db, Transaction::Mode::write);
            execute(db, schema);
            if (!readAccount(db)) {
                Statement(db, "INSERT INTO meta(key, value) VALUES('schema', ?1)").bind(1, std::to_string(schemaVersion)).run();
                Statement(db, "INSERT INTO meta(key, value) VALUES('account', ?1)").bind(1, UuidText::randomText()).run();
            }
            account = readAccount(db);
            transaction.commit();
        }
        if (!account)
            throw StoreFailure{Error(ErrorCode::internalError, "The cloud database file is damaged.")};

        const auto assetsFolder = folder / (identifier + ".assets");
        makePrivateFolder(assetsFolder);
        sweepAssets(db, assetsFolder);

        std::unique_ptr<SqliteRecordStore> store(new SqliteRecordStore(db, assetsFolder));
        store->accountID_ = std::move(*account);
        return store;
    });
    if (!opened.ok())
        sqlite3_close_v2(db);
    return opened;
}

Result<RecordStore::Changes, Error> SqliteRecordStore::fetchChanges(std::optional<long long> databaseToken,
                                                                   const ZoneToken& zoneToken, const std::string& device)
{
    return storeOperation<Changes>([&]() {
        Transaction transaction(db_, Transaction::Mode::read);
        Changes changes;
        changes.databaseToken = maxSequence(db_, "SELECT max(seq) FROM zone_changes");
        changes.recordToken = maxSequence(db_, "SELECT max(seq) FROM record_changes");

        Statement zonesChanged(db_,
                               "SELECT zone_name, owner_name FROM zone_changes WHERE seq > ?1 AND device != ?2 "
                               "ORDER BY seq");
        zonesChanged.bind(1, databaseToken.value_or(0)).bind(2, device);
        while (zonesChanged.step())
            changes.changedZones.push_back(RecordZoneID{zonesChanged.text(0), zonesChanged.text(1)});

        Statement zones(db_, "SELECT zone_name, owner_name FROM zones ORDER BY zone_name, owner_name");
        while (zones.step())
            changes.zones.push_back(ZoneChanges{RecordZoneID{zones.text(0), zones.text(1)}, {}, {}});

        for (auto& zone : changes.zones) {
            Statement query(db_,
                            "SELECT c.record_name, c.record_type, c.deleted, c.device, r.record_type, r.fields, "
                            "r.assets, r.change_tag, r.created, r.modified "
                            "FROM record_changes c LEFT JOIN records r ON r.zone_name = c.zone_name "
                            "AND r.owner_name = c.owner_name AND r.record_name = c.record_name "
                            "WHERE c.zone_name = ?1 AND c.owner_name = ?2 AND c.seq > ?3 ORDER BY c.seq");
            query.bindZone(1, zone.zoneID).bind(3, zoneToken(zone.zoneID).value_or(0));
            while (query.step()) {
                if (query.text(3) == device)
                    continue;  // this device's own change; it knows it already
                RecordID id{query.text(0), zone.zoneID};
                if (query.integer(2) != 0) {
                    zone.deletions.push_back({std::move(id), query.text(1)});
                } else if (!query.isNull(4)) {
                    Row row{query.text(4), parseFields(query.text(5)), parseNames(query.text(6)), query.text(7),
                            query.real(8), query.real(9)};
                    zone.modifications.push_back({makeRecord(id, row, assetsFolder_)});
                }
            }
        }
        transaction.commit();
        return changes;
    });
}

Result<RecordStore::SaveOutcome, Error> SqliteRecordStore::saveRecord(const Record& record, const std::string& device,
                                                                     double now)
{
    std::vector<std::string> copied;
    auto saved = storeOperation<SaveOutcome>([&]() -> SaveOutcome {
        Transaction transaction(db_, Transaction::Mode::write);
        const RecordID& id = record.recordID();
        if (!zoneExists(db_, id.zoneID))
            throw RecordFailure{Error(ErrorCode::zoneNotFound)};

        const auto server = loadRow(db_, id);
        checkChangeTag(record, server, [&](const Row& row) { return makeRecord(id, row, assetsFolder_); });

        const json fields = mergeChangedKeys(record, server ? server->fields : json::object(), [&](const Asset& asset) {
            copied.push_back(copyAsset(asset, assetsFolder_));
            return copied.back();
        });
        const auto names = assetNames(fields);
        const auto released = releasedAssets(server, names);
        if (!copied.empty())
            syncFolder(assetsFolder_);

        const long long sequence = logRecordChange(db_, id, record.recordType(), false, device);
        const double created = server ? server->created : now;
        Statement write(db_,
                        "INSERT OR REPLACE INTO records(zone_name, owner_name, record_name, record_type, fields, "
                        "assets, change_tag, created, modified) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        write.bindZone(1, id.zoneID)
            .bind(3, id.recordName)
            .bind(4, record.recordType())
            .bind(5, dumpJson(fields))
            .bind(6, dumpJson(json(names)))
            .bind(7, std::to_string(sequence))
            .bind(8, created)
            .bind(9, now)
            .run();
        transaction.commit(beforeCommit);
        removeAssetFiles(assetsFolder_, released);

        Row row{record.recordType(), fields, names, std::to_string(sequence), created, now};
        return makeRecord(id, row, assetsFolder_);
    });
    // Copies that no committed record names go again.
    if (!saved.ok() || !saved->ok())
        removeAssetFiles(assetsFolder_, copied);
    return saved;
}

Result<RecordStore::DeleteOutcome, Error> SqliteRecordStore::deleteRecord(const RecordID& id, const std::string& device)
{
    return storeOperation<DeleteOutcome>([&]() -> DeleteOutcome {
        Transaction transaction(db_, Transaction::Mode::write);
        if (!zoneExists(db_, id.zoneID))
            throw RecordFailure{Error(ErrorCode::zoneNotFound)};
        const auto server = loadRow(db_, id);
        if (!server) {
            // Already gone: deleting it again is not a failure.
            transaction.commit();
            return {};
        }
        Statement remove(db_, "DELETE FROM records WHERE zone_name = ?1 AND owner_name = ?2 AND record_name = ?3");
        remove.bindZone(1, id.zoneID).bind(3, id.recordName).run();
        logRecordChange(db_, id, server->recordType, true, device);
        transaction.commit(beforeCommit);
        removeAssetFiles(assetsFolder_, server->assets);
        return {};
    });
}

Result<void, Error> SqliteRecordStore::saveZone(const RecordZone& zone, const std::string& device)
{
    return storeOperation<void>([&]() {
        Transaction transaction(db_, Transaction::Mode::write);
        Statement insert(db_, "INSERT OR IGNORE INTO zones(zone_name, owner_name) VALUES(?1, ?2)");
        insert.bindZone(1, zone.zoneID).run();
        if (sqlite3_changes(db_) > 0) {
            Statement remove(db_, "DELETE FROM zone_changes WHERE zone_name = ?1 AND owner_name = ?2");
            remove.bindZone(1, zone.zoneID).run();
            Statement log(db_, "INSERT INTO zone_changes(zone_name, owner_name, device) VALUES(?1, ?2, ?3)");
            log.bindZone(1, zone.zoneID).bind(3, device).run();
            transaction.commit(beforeCommit);
        } else {
            transaction.commit();  // the zone exists: saving it again changes nothing
        }
    });
}

Result<std::optional<Record>, Error> SqliteRecordStore::loadRecord(const RecordID& id)
{
    return storeOperation<std::optional<Record>>([&]() -> std::optional<Record> {
        Transaction transaction(db_, Transaction::Mode::read);
        auto row = loadRow(db_, id);
        transaction.commit();
        if (!row)
            return std::nullopt;
        return makeRecord(id, *row, assetsFolder_);
    });
}

std::optional<std::string> SqliteRecordStore::verifyIntegrity()
{
    auto verified = storeOperation<std::optional<std::string>>([&]() -> std::optional<std::string> {
        Transaction transaction(db_, Transaction::Mode::read);
        {
            Statement check(db_, "PRAGMA integrity_check");
            if (!check.step() || check.text(0) != "ok")
                return "integrity check: " + check.text(0);
        }
        // Each query names the first record that breaks one rule.
        static constexpr struct {
            const char* problem;
            const char* sql;
        } rules[] = {
            {"record without its change: ",
             "SELECT r.record_name FROM records r LEFT JOIN record_changes c "
             "ON c.zone_name = r.zone_name AND c.owner_name = r.owner_name AND c.record_name = r.record_name "
             "WHERE c.seq IS NULL OR c.deleted != 0 OR CAST(c.seq AS TEXT) != r.change_tag"},
            {"change of a missing record: ",
             "SELECT c.record_name FROM record_changes c LEFT JOIN records r "
             "ON c.zone_name = r.zone_name AND c.owner_name = r.owner_name AND c.record_name = r.record_name "
             "WHERE c.deleted = 0 AND r.record_name IS NULL"},
            {"record outside any zone: ",
             "SELECT r.record_name FROM records r LEFT JOIN zones z "
             "ON z.zone_name = r.zone_name AND z.owner_name = r.owner_name WHERE z.zone_name IS NULL"},
        };
        for (const auto& rule : rules) {
            Statement broken(db_, rule.sql);
            if (broken.step())
                return rule.problem + broken.text(0);
        }
        std::set<std::string> referenced;
        Statement records(db_, "SELECT record_name, fields, assets FROM records");
        while (records.step()) {
            const auto fields = json::parse(records.text(1), nullptr, false);
            const auto names = parseNames(records.text(2));
            if (!fields.is_object() || assetNames(fields) != names)
                return "damaged fields: " + records.text(0);
            for (const auto& name : names) {
                std::error_code error;
                if (!isAssetName(name) || !std::filesystem::is_regular_file(assetsFolder_ / name, error))
                    return "missing asset file " + name + " of " + records.text(0);
                referenced.insert(name);
            }
        }
        transaction.commit();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(assetsFolder_, error))
            if (!referenced.contains(entry.path().filename().string()))
                return "asset file that no record names: " + entry.path().filename().string();
        return std::nullopt;
    });
    return verified.ok() ? *verified : verified.error().localizedDescription;
}

}  // namespace platform::cloud