#pragma once

// The events a sync engine hands its delegate, on the main loop, in the order things
// happened: state updates, account changes, what a fetch brought (zones, then each zone's
// record modifications and deletions) and what a send did (zones, then records saved,
// failed and deleted).

#include <string>
#include <variant>
#include <vector>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/record.h"
#include "platform/cloud/sync_engine_state.h"

namespace platform::cloud {

namespace Event {

// The state changed; store the serialization to start the next engine from it.
struct StateUpdate {
    SyncEngineState::Serialization stateSerialization;
};

struct AccountChange {
    enum class ChangeType { signIn, signOut, switchAccounts };
    ChangeType changeType;
};

struct FetchedDatabaseChanges {
    struct Modification {
        RecordZoneID zoneID;
    };
    std::vector<Modification> modifications;
};

struct FetchedRecordZoneChanges {
    struct Modification {
        Record record;
    };
    struct Deletion {
        RecordID recordID;
        std::string recordType;
    };
    std::vector<Modification> modifications;
    std::vector<Deletion> deletions;
};

struct SentDatabaseChanges {
    std::vector<RecordZone> savedZones;
};

struct SentRecordZoneChanges {
    struct FailedRecordSave {
        Record record;  // as it was sent
        Error error;
    };
    struct FailedRecordDelete {
        RecordID recordID;
        Error error;
    };
    std::vector<Record> savedRecords;  // the server's versions, with their new system fields
    std::vector<FailedRecordSave> failedRecordSaves;
    std::vector<RecordID> deletedRecordIDs;
    std::vector<FailedRecordDelete> failedRecordDeletes;
};

}  // namespace Event

using SyncEngineEvent = std::variant<Event::StateUpdate, Event::AccountChange, Event::FetchedDatabaseChanges,
                                     Event::FetchedRecordZoneChanges, Event::SentDatabaseChanges,
                                     Event::SentRecordZoneChanges>;

}  // namespace platform::cloud
