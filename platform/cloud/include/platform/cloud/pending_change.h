#pragma once

// What a sync engine's state keeps queued for the next send: record saves and deletions
// by record ID, and zone creations. Equal values are the same change; the queue keeps
// duplicates in the order added.

#include "platform/cloud/record_id.h"

namespace platform::cloud {

struct PendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };

    Kind kind;
    RecordID recordID;

    static PendingRecordZoneChange saveRecord(RecordID id) { return {Kind::saveRecord, std::move(id)}; }
    static PendingRecordZoneChange deleteRecord(RecordID id) { return {Kind::deleteRecord, std::move(id)}; }

    friend bool operator==(const PendingRecordZoneChange&, const PendingRecordZoneChange&) = default;
};

struct PendingDatabaseChange {
    enum class Kind { saveZone };

    Kind kind;
    RecordZone zone;

    static PendingDatabaseChange saveZone(RecordZone zone) { return {Kind::saveZone, std::move(zone)}; }

    friend bool operator==(const PendingDatabaseChange&, const PendingDatabaseChange&) = default;
};

}  // namespace platform::cloud
