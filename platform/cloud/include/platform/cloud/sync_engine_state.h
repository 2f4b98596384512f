#pragma once

// The state of a sync engine: the queue of pending changes (record saves and deletions, in
// the order added, duplicates kept; zone creations) and, kept inside, the change tokens per
// zone, this device's identity and the account last synced. The engine reports every change
// of it as a stateUpdate event carrying a Serialization, which the program stores and hands
// back to the next engine; its content belongs to the platform.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloud/pending_change.h"

namespace platform::cloud {

class SyncEngineState final {
public:
    class Serialization final {
    public:
        // Nothing for text that is not a serialization of this state.
        static std::optional<Serialization> decode(std::string_view json);
        std::string encode() const;

        friend bool operator==(const Serialization& a, const Serialization& b) { return a.value_ == b.value_; }

    private:
        friend class SyncEngineState;
        explicit Serialization(nlohmann::json value) : value_(std::move(value)) {}
        nlohmann::json value_;
    };

    explicit SyncEngineState(const std::optional<Serialization>& serialization);
    SyncEngineState(const SyncEngineState&) = delete;
    SyncEngineState& operator=(const SyncEngineState&) = delete;

    const std::vector<PendingRecordZoneChange>& pendingRecordZoneChanges() const { return recordZoneChanges_; }
    const std::vector<PendingDatabaseChange>& pendingDatabaseChanges() const { return databaseChanges_; }

    // add appends in order; remove takes out every queued change equal to one given.
    void add(const std::vector<PendingRecordZoneChange>& changes);
    void remove(const std::vector<PendingRecordZoneChange>& changes);
    void add(const std::vector<PendingDatabaseChange>& changes);
    void remove(const std::vector<PendingDatabaseChange>& changes);

    Serialization serialization() const;

private:
    friend class SyncEngine;

    std::string deviceID_;
    std::optional<std::string> account_;
    std::optional<long long> databaseToken_;
    std::vector<std::pair<RecordZoneID, long long>> zoneTokens_;
    std::vector<PendingRecordZoneChange> recordZoneChanges_;
    std::vector<PendingDatabaseChange> databaseChanges_;
    std::function<void()> onChange_;  // set by the engine
};

}  // namespace platform::cloud
