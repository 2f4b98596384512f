#pragma once

// The store on a PostgreSQL server, for several machines over one database. Each user
// connects as their own role; every row carries its owner and row-level security shows and
// lets change only the connected role's rows. Change tokens come from a server-side
// sequence; writes of one account queue on its account row, so the sequence numbers of an
// account are handed out in commit order and a fetch never skips a change committed late.
// Asset data lives in the database (machines share no files); a fetched asset is written to
// the local asset cache for the program to read, and swept from it once a fetch shows the
// record deleted or changed elsewhere.
//
// The administrator creates the schema once (server-setup.sql): its tables belong to a role
// nobody logs in as, so no user can switch another's protection off. The program creates
// nothing; every new connection first checks that the database is set up and that no role but
// the connected one can get at its rows, and refuses (badDatabase) to sync otherwise: as a
// superuser, as a role that bypasses row-level security or owns the tables, or over tables
// without forced row-level security or with an owner someone logs in as. A lost connection
// is taken up again at the next operation; one on which the server stays silent past the
// reply time-out is dropped as lost.

#include <filesystem>
#include <memory>

#include "platform/cloud/cloud_configuration.h"
#include "platform/cloud/record_store.h"

struct pg_conn;

namespace platform::cloud {

class PostgresRecordStore final : public RecordStore {
public:
    static Result<std::unique_ptr<RecordStore>, Error> open(const ServerConnection& server,
                                                            const std::string& identifier,
                                                            std::optional<double> replyTimeout = std::nullopt);
    ~PostgresRecordStore() override;

    Result<Changes, Error> fetchChanges(std::optional<long long> databaseToken, const ZoneToken& zoneToken,
                                        const std::string& device) override;
    Result<SaveOutcome, Error> saveRecord(const Record& record, const std::string& device, double now) override;
    Result<DeleteOutcome, Error> deleteRecord(const RecordID& recordID, const std::string& device) override;
    Result<void, Error> saveZone(const RecordZone& zone, const std::string& device) override;
    Result<std::optional<Record>, Error> loadRecord(const RecordID& recordID) override;
    std::optional<std::string> verifyIntegrity() override;

private:
    PostgresRecordStore(pg_conn* connection, ServerConnection server, std::string container);

    // Takes a lost connection up again, or throws why it cannot.
    void reconnect();
    // The asset files of a stored row, written to the cache where missing.
    void cacheAssets(const std::vector<std::string>& names);

    pg_conn* connection_;
    bool lost_ = false;
    ServerConnection server_;
    std::string container_;
};

}  // namespace platform::cloud
