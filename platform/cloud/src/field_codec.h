#pragma once

// Inside this library only: how the record store keeps a record's fields in its "fields"
// column, and turns a stored row back into a Record. Stored values are
//   {"key": {"string": "..."} | {"date": 1.5} | {"asset": "<file name>"}}
// and a row's "assets" column lists the asset file names its fields hold.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloud/record.h"

namespace platform::cloud {

// One row of the records table, decoded.
struct Row {
    std::string recordType;
    nlohmann::json fields;
    std::vector<std::string> assets;
    std::string changeTag;
    double created = 0;
    double modified = 0;
};

std::string dumpJson(const nlohmann::json& value);
nlohmann::json encodeValue(const RecordValue& value, const std::string& assetName);
// The asset file names held by the fields, in their order.
std::vector<std::string> assetNames(const nlohmann::json& fields);
// A damaged field list reads as no values: the record is still there, it says nothing.
nlohmann::json parseFields(const std::string& text);
std::vector<std::string> parseNames(const std::string& text);
Record makeRecord(const RecordID& id, const Row& row, const std::filesystem::path& assetsFolder);

}  // namespace platform::cloud
