#pragma once

// The SQLite store: one file per container in the configured folder, asset files beside it.
// Several connections, in this process or others, may share the file (WAL, busy time-out).

#include <filesystem>
#include <memory>

#include "platform/cloud/record_store.h"

struct sqlite3;

namespace platform::cloud {

class SqliteRecordStore final : public RecordStore {
public:
    static Result<std::unique_ptr<RecordStore>, Error> open(const std::filesystem::path& folder,
                                                            const std::string& identifier);
    ~SqliteRecordStore() override;

    Result<Changes, Error> fetchChanges(std::optional<long long> databaseToken, const ZoneToken& zoneToken,
                                        const std::string& device) override;
    Result<SaveOutcome, Error> saveRecord(const Record& record, const std::string& device, double now) override;
    Result<DeleteOutcome, Error> deleteRecord(const RecordID& recordID, const std::string& device) override;
    Result<void, Error> saveZone(const RecordZone& zone, const std::string& device) override;
    Result<std::optional<Record>, Error> loadRecord(const RecordID& recordID) override;
    std::optional<std::string> verifyIntegrity() override;

private:
    SqliteRecordStore(sqlite3* db, std::filesystem::path assetsFolder);

    sqlite3* db_;
    std::filesystem::path assetsFolder_;
};

}  // namespace platform::cloud
