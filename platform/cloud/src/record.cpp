#include "platform/cloud/record.h"

#include <nlohmann/json.hpp>

namespace platform::cloud {

namespace {

// Marks the archive so that other bytes (a damaged cache, a foreign archive) are refused.
constexpr std::string_view archiveKind = "nimbra.cloud.systemFields";
constexpr int archiveVersion = 1;

}  // namespace

Record::Record(std::string recordType, RecordID recordID)
    : recordType_(std::move(recordType)), recordID_(std::move(recordID))
{
}

void Record::setValue(std::string_view key, std::optional<RecordValue> value)
{
    std::string name(key);
    if (value)
        values_.insert_or_assign(name, std::move(*value));
    else
        values_.erase(name);
    changedKeys_.insert(std::move(name));
}

std::optional<RecordValue> Record::value(std::string_view key) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> Record::stringValue(std::string_view key) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    if (auto* text = std::get_if<std::string>(&it->second))
        return *text;
    return std::nullopt;
}

std::optional<Date> Record::dateValue(std::string_view key) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    if (auto* date = std::get_if<Date>(&it->second))
        return *date;
    return std::nullopt;
}

std::optional<Asset> Record::assetValue(std::string_view key) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    if (auto* asset = std::get_if<Asset>(&it->second))
        return *asset;
    return std::nullopt;
}

std::vector<std::string> Record::allKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : values_)
        keys.push_back(key);
    return keys;
}

std::vector<std::string> Record::changedKeys() const
{
    return {changedKeys_.begin(), changedKeys_.end()};
}

std::vector<std::uint8_t> Record::encodeSystemFields() const
{
    nlohmann::json archive = {
        {"archive", archiveKind},
        {"version", archiveVersion},
        {"recordType", recordType_},
        {"recordName", recordID_.recordName},
        {"zoneName", recordID_.zoneID.zoneName},
        {"ownerName", recordID_.zoneID.ownerName},
        {"changeTag", changeTag_ ? nlohmann::json(*changeTag_) : nlohmann::json(nullptr)},
        {"created", creationDate_ ? nlohmann::json(creationDate_->seconds) : nlohmann::json(nullptr)},
        {"modified", modificationDate_ ? nlohmann::json(modificationDate_->seconds) : nlohmann::json(nullptr)},
    };
    // Names come from the caller; a stray invalid byte must not make the archive fail.
    const std::string text = archive.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {text.begin(), text.end()};
}

std::optional<Record> Record::fromSystemFields(std::span<const std::uint8_t> archive)
{
    const auto json = nlohmann::json::parse(archive.begin(), archive.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    auto text = [&](const char* key) -> const std::string* {
        auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    auto optionalNumber = [&](const char* key, std::optional<Date>& out) {
        auto it = json.find(key);
        if (it == json.end())
            return false;
        if (it->is_null())
            return true;
        if (!it->is_number())
            return false;
        out = Date{it->get<double>()};
        return true;
    };
    const auto* kind = text("archive");
    const auto version = json.find("version");
    if (!kind || *kind != archiveKind || version == json.end() || !version->is_number_integer() ||
        version->get<int>() != archiveVersion)
        return std::nullopt;
    const auto* type = text("recordType");
    const auto* name = text("recordName");
    const auto* zone = text("zoneName");
    const auto* owner = text("ownerName");
    if (!type || !name || !zone || !owner)
        return std::nullopt;

    Record record(*type, RecordID{*name, RecordZoneID{*zone, *owner}});
    auto tag = json.find("changeTag");
    if (tag == json.end() || !(tag->is_null() || tag->is_string()))
        return std::nullopt;
    if (tag->is_string())
        record.changeTag_ = tag->get<std::string>();
    if (!optionalNumber("created", record.creationDate_) || !optionalNumber("modified", record.modificationDate_))
        return std::nullopt;
    return record;
}

}  // namespace platform::cloud
