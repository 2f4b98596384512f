#pragma once

// The SQLite store behind one container's database: zones, records with their fields,
// asset files and change tags, and two change logs (zones, records) whose sequence numbers
// are the change tokens. Every write is one transaction; several connections, in this
// process or others, may share the file (WAL, busy time-out) and never see half a change.
// A deletion leaves a tombstone in the record log, so other devices fetch it.
//
// Errors come back as values. A failure that concerns one record (zone missing, record
// unknown or changed, asset unreadable) is that record's error; a failure of the store
// itself (busy, damaged, disk) is a storage error and the change stays with the caller.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/record.h"
#include "platform/cloud/sync_engine_event.h"

struct sqlite3;

namespace platform::cloud {

class RecordStore final {
public:
    static std::variant<std::unique_ptr<RecordStore>, Error> open(const std::filesystem::path& folder,
                                                                  const std::string& identifier);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // The identity of this database file: a new file is a new account.
    const std::string& accountID() const { return accountID_; }

    struct ZoneChanges {
        RecordZoneID zoneID;
        std::vector<Event::FetchedRecordZoneChanges::Modification> modifications;
        std::vector<Event::FetchedRecordZoneChanges::Deletion> deletions;
    };
    struct Changes {
        std::vector<RecordZoneID> changedZones;
        long long databaseToken = 0;
        std::vector<ZoneChanges> zones;  // every zone, with what changed in it
        long long recordToken = 0;       // the token of every zone after this read
    };
    using ZoneToken = std::function<std::optional<long long>(const RecordZoneID&)>;
    // What other devices changed after the tokens, read in one transaction.
    std::variant<Changes, Error> fetchChanges(std::optional<long long> databaseToken, const ZoneToken& zoneToken,
                                              const std::string& device);

    struct WriteResult {
        std::optional<Record> saved;
        std::optional<Error> recordError;
        std::optional<Error> storageError;
    };
    WriteResult saveRecord(const Record& record, const std::string& device, double now);
    WriteResult deleteRecord(const RecordID& recordID, const std::string& device);
    std::optional<Error> saveZone(const RecordZone& zone, const std::string& device);

    // The server's version of a record, if it has one.
    std::variant<std::optional<Record>, Error> loadRecord(const RecordID& recordID);

    std::optional<std::string> verifyIntegrity();

    // Runs inside each write transaction right before it commits.
    std::function<void()> beforeCommit;

private:
    RecordStore(sqlite3* db, std::filesystem::path assetsFolder);

    sqlite3* db_;
    std::filesystem::path assetsFolder_;
    std::string accountID_;
};

}  // namespace platform::cloud
