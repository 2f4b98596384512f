#include "field_codec.h"

#include "asset_files.h"
#include "platform/log.h"
#include "record_access.h"

namespace platform::cloud {

using nlohmann::json;

std::string dumpJson(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json encodeValue(const RecordValue& value, const std::string& assetName)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return json{{"string", *text}};
    if (const auto* date = std::get_if<Date>(&value))
        return json{{"date", date->seconds}};
    return json{{"asset", assetName}};
}

std::vector<std::string> assetNames(const json& fields)
{
    std::vector<std::string> names;
    for (const auto& [key, value] : fields.items())
        if (value.is_object())
            if (auto it = value.find("asset"); it != value.end() && it->is_string())
                names.push_back(it->get<std::string>());
    return names;
}

json parseFields(const std::string& text)
{
    auto fields = json::parse(text, nullptr, false);
    if (fields.is_object())
        return fields;
    log("nimbra.cloud", "a stored record's fields are damaged; it reads as holding no values");
    return json::object();
}

std::vector<std::string> parseNames(const std::string& text)
{
    std::vector<std::string> names;
    const auto list = json::parse(text, nullptr, false);
    if (list.is_array())
        for (const auto& name : list)
            if (name.is_string())
                names.push_back(name.get<std::string>());
    return names;
}

Record makeRecord(const RecordID& id, const Row& row, const std::filesystem::path& assetsFolder)
{
    Record record(row.recordType, id);
    RecordAccess::setSystemFields(record, row.changeTag, Date{row.created}, Date{row.modified});
    for (const auto& [key, value] : row.fields.items()) {
        if (!value.is_object() || value.size() != 1)
            continue;
        const auto only = value.begin();
        const std::string& kind = only.key();
        const json& content = only.value();
        if (kind == "string" && content.is_string()) {
            RecordAccess::setStoredValue(record, key, content.get<std::string>());
        } else if (kind == "date" && content.is_number()) {
            RecordAccess::setStoredValue(record, key, Date{content.get<double>()});
        } else if (kind == "asset" && content.is_string()) {
            const auto name = content.get<std::string>();
            RecordAccess::setStoredValue(record, key,
                                         isAssetName(name) ? Asset(assetsFolder / name) : Asset());
        }
    }
    return record;
}

}  // namespace platform::cloud
