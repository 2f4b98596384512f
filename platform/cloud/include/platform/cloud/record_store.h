#pragma once

// The store behind one container's database, whichever engine holds it: zones, records with
// their fields, assets and change tags, and two change logs (zones, records) whose sequence
// numbers are the change tokens. Every write is one transaction, and no reader ever sees half
// of one. A deletion leaves a tombstone in the record log, so other devices fetch it.
//
// Errors come back as values. A failure that concerns one record (zone missing, record
// unknown or changed, asset unreadable) is that record's outcome; a failure of the store
// itself (busy, damaged, unreachable) is the operation's error and the change stays with the
// caller.
//
// A store may wait (disk, locks, network): it is used away from the main thread, by one
// thread at a time. The program never touches one itself: a Database opens it and its sync
// engines use it; tests may put a store of their own in front (Database::wrapStoreForTesting).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/record.h"
#include "platform/cloud/sync_engine_event.h"
#include "platform/result.h"

namespace platform::cloud {

class RecordStore {
public:
    virtual ~RecordStore() = default;

    // The identity of this database: a new database is a new account.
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
    virtual Result<Changes, Error> fetchChanges(std::optional<long long> databaseToken, const ZoneToken& zoneToken,
                                                const std::string& device) = 0;

    // A write that reached the store ends with the record's own outcome: saved (as the
    // server now holds it) or deleted, or why that record was refused. The outer error is a
    // failure of the store itself.
    using SaveOutcome = Result<Record, Error>;
    using DeleteOutcome = Result<void, Error>;
    virtual Result<SaveOutcome, Error> saveRecord(const Record& record, const std::string& device, double now) = 0;
    virtual Result<DeleteOutcome, Error> deleteRecord(const RecordID& recordID, const std::string& device) = 0;
    virtual Result<void, Error> saveZone(const RecordZone& zone, const std::string& device) = 0;

    // The server's version of a record, if it has one.
    virtual Result<std::optional<Record>, Error> loadRecord(const RecordID& recordID) = 0;

    // Nothing when the store keeps its rules, else what is wrong.
    virtual std::optional<std::string> verifyIntegrity() = 0;

    // Runs inside each write transaction right before it commits.
    std::function<void()> beforeCommit;
    // How long a server may stay silent on a statement (seconds); its own default when
    // unset. A store without a server ignores it.
    std::optional<double> replyTimeout;

protected:
    RecordStore() = default;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    std::string accountID_;
};

}  // namespace platform::cloud
