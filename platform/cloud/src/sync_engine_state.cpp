#include "platform/cloud/sync_engine_state.h"

#include <algorithm>

#include "platform/base/json_depth.h"
#include "platform/base/uuid_text.h"

namespace platform::cloud {

namespace {

using nlohmann::json;

constexpr int serializationVersion = 1;

json zoneJson(const RecordZoneID& zone)
{
    return json{{"zoneName", zone.zoneName}, {"ownerName", zone.ownerName}};
}

bool isText(const json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string();
}

std::optional<RecordZoneID> readZone(const json& object)
{
    if (!object.is_object() || !isText(object, "zoneName") || !isText(object, "ownerName"))
        return std::nullopt;
    return RecordZoneID{object["zoneName"].get<std::string>(), object["ownerName"].get<std::string>()};
}

struct Parsed {
    std::string deviceID;
    std::optional<std::string> account;
    std::optional<long long> databaseToken;
    std::vector<std::pair<RecordZoneID, long long>> zoneTokens;
    std::vector<PendingRecordZoneChange> recordZoneChanges;
    std::vector<PendingDatabaseChange> databaseChanges;
};

// Reads every part or nothing: a state that is partly wrong is not a state to resume.
std::optional<Parsed> parse(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto version = value.find("version");
    if (version == value.end() || !version->is_number_integer() || version->get<int>() != serializationVersion)
        return std::nullopt;
    Parsed parsed;
    if (!isText(value, "device"))
        return std::nullopt;
    parsed.deviceID = value["device"].get<std::string>();

    auto account = value.find("account");
    if (account == value.end() || !(account->is_null() || account->is_string()))
        return std::nullopt;
    if (account->is_string())
        parsed.account = account->get<std::string>();

    auto databaseToken = value.find("databaseToken");
    if (databaseToken == value.end() || !(databaseToken->is_null() || databaseToken->is_number_integer()))
        return std::nullopt;
    if (databaseToken->is_number_integer())
        parsed.databaseToken = databaseToken->get<long long>();

    auto zoneTokens = value.find("zoneTokens");
    if (zoneTokens == value.end() || !zoneTokens->is_array())
        return std::nullopt;
    for (const auto& entry : *zoneTokens) {
        auto zone = readZone(entry);
        if (!zone || !entry.contains("token") || !entry["token"].is_number_integer())
            return std::nullopt;
        parsed.zoneTokens.emplace_back(*zone, entry["token"].get<long long>());
    }

    auto records = value.find("pendingRecordZoneChanges");
    if (records == value.end() || !records->is_array())
        return std::nullopt;
    for (const auto& entry : *records) {
        auto zone = readZone(entry);
        if (!zone || !isText(entry, "change") || !isText(entry, "recordName"))
            return std::nullopt;
        const auto change = entry["change"].get<std::string>();
        RecordID id{entry["recordName"].get<std::string>(), *zone};
        if (change == "saveRecord")
            parsed.recordZoneChanges.push_back(PendingRecordZoneChange::saveRecord(std::move(id)));
        else if (change == "deleteRecord")
            parsed.recordZoneChanges.push_back(PendingRecordZoneChange::deleteRecord(std::move(id)));
        else
            return std::nullopt;
    }

    auto database = value.find("pendingDatabaseChanges");
    if (database == value.end() || !database->is_array())
        return std::nullopt;
    for (const auto& entry : *database) {
        auto zone = readZone(entry);
        if (!zone || !isText(entry, "change") || entry["change"].get<std::string>() != "saveZone")
            return std::nullopt;
        parsed.databaseChanges.push_back(PendingDatabaseChange::saveZone(RecordZone{*zone}));
    }
    return parsed;
}

template <typename Change>
void removeAll(std::vector<Change>& queue, const std::vector<Change>& changes)
{
    std::erase_if(queue, [&](const Change& queued) {
        return std::find(changes.begin(), changes.end(), queued) != changes.end();
    });
}

}  // namespace

std::optional<SyncEngineState::Serialization> SyncEngineState::Serialization::decode(std::string_view text)
{
    // The state nests four levels (pending changes hold record IDs that hold zones).
    constexpr std::size_t maxNesting = 16;
    if (!jsonNestsWithin(text, maxNesting))
        return std::nullopt;
    auto value = json::parse(text, nullptr, false);
    if (!parse(value))
        return std::nullopt;
    return Serialization(std::move(value));
}

std::string SyncEngineState::Serialization::encode() const
{
    return value_.dump(-1, ' ', false, json::error_handler_t::replace);
}

SyncEngineState::SyncEngineState(const std::optional<Serialization>& serialization)
{
    auto parsed = serialization ? parse(serialization->value_) : std::nullopt;
    if (!parsed) {
        deviceID_ = UuidText::randomText();
        return;
    }
    deviceID_ = std::move(parsed->deviceID);
    account_ = std::move(parsed->account);
    databaseToken_ = parsed->databaseToken;
    zoneTokens_ = std::move(parsed->zoneTokens);
    recordZoneChanges_ = std::move(parsed->recordZoneChanges);
    databaseChanges_ = std::move(parsed->databaseChanges);
}

void SyncEngineState::add(const std::vector<PendingRecordZoneChange>& changes)
{
    if (changes.empty())
        return;
    recordZoneChanges_.insert(recordZoneChanges_.end(), changes.begin(), changes.end());
    if (onChange_)
        onChange_();
}

void SyncEngineState::remove(const std::vector<PendingRecordZoneChange>& changes)
{
    const auto before = recordZoneChanges_.size();
    removeAll(recordZoneChanges_, changes);
    if (recordZoneChanges_.size() != before && onChange_)
        onChange_();
}

void SyncEngineState::add(const std::vector<PendingDatabaseChange>& changes)
{
    if (changes.empty())
        return;
    databaseChanges_.insert(databaseChanges_.end(), changes.begin(), changes.end());
    if (onChange_)
        onChange_();
}

void SyncEngineState::remove(const std::vector<PendingDatabaseChange>& changes)
{
    const auto before = databaseChanges_.size();
    removeAll(databaseChanges_, changes);
    if (databaseChanges_.size() != before && onChange_)
        onChange_();
}

SyncEngineState::Serialization SyncEngineState::serialization() const
{
    json zoneTokens = json::array();
    for (const auto& [zone, token] : zoneTokens_) {
        auto entry = zoneJson(zone);
        entry["token"] = token;
        zoneTokens.push_back(std::move(entry));
    }
    json records = json::array();
    for (const auto& change : recordZoneChanges_) {
        auto entry = zoneJson(change.recordID.zoneID);
        entry["change"] = change.kind == PendingRecordZoneChange::Kind::saveRecord ? "saveRecord" : "deleteRecord";
        entry["recordName"] = change.recordID.recordName;
        records.push_back(std::move(entry));
    }
    json database = json::array();
    for (const auto& change : databaseChanges_) {
        auto entry = zoneJson(change.zone.zoneID);
        entry["change"] = "saveZone";
        database.push_back(std::move(entry));
    }
    return Serialization(json{
        {"version", serializationVersion},
        {"device", deviceID_},
        {"account", account_ ? json(*account_) : json(nullptr)},
        {"databaseToken", databaseToken_ ? json(*databaseToken_) : json(nullptr)},
        {"zoneTokens", std::move(zoneTokens)},
        {"pendingRecordZoneChanges", std::move(records)},
        {"pendingDatabaseChanges", std::move(database)},
    });
}

}  // namespace platform::cloud
