#pragma once

// A record of the cloud database: its identity and type, typed values by key (text, a
// date, an asset file) and the system fields the database maintains (change tag, creation
// and modification times).
//
// Saving sends only the keys changed on this object: setValue marks a key changed, and
// setting no value clears that key on the server as well. A record rebuilt from archived
// system fields carries no values, only the identity and change tag of the last exchange;
// saving it succeeds only while the server's record still has that change tag.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/cloud/record_id.h"

namespace platform::cloud {

// A point in time: seconds since 2001-01-01 00:00:00 UTC, kept exactly.
struct Date {
    double seconds = 0;

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

// A file attached to a record. The database copies the file when the record is saved, so
// the caller's file may change or go afterwards. An asset of a fetched or saved record
// names the database's own copy; read it while handling the event that delivered it, a
// later change of the record may remove it. An asset may lack a file address.
class Asset final {
public:
    Asset() = default;
    explicit Asset(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}

    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

    friend bool operator==(const Asset&, const Asset&) = default;

private:
    std::optional<std::filesystem::path> fileURL_;
};

using RecordValue = std::variant<std::string, Date, Asset>;

class Record final {
public:
    Record(std::string recordType, RecordID recordID);

    const std::string& recordType() const { return recordType_; }
    const RecordID& recordID() const { return recordID_; }

    // Absent on a record the server has never confirmed.
    const std::optional<std::string>& recordChangeTag() const { return changeTag_; }
    const std::optional<Date>& creationDate() const { return creationDate_; }
    const std::optional<Date>& modificationDate() const { return modificationDate_; }

    // No value clears the key. Either way the key counts as changed for the next save.
    void setValue(std::string_view key, std::optional<RecordValue> value);
    std::optional<RecordValue> value(std::string_view key) const;

    // Typed reads: a value of another type counts as missing.
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<Date> dateValue(std::string_view key) const;
    std::optional<Asset> assetValue(std::string_view key) const;

    std::vector<std::string> allKeys() const;
    std::vector<std::string> changedKeys() const;

    // The system fields alone (identity, type, change tag, times) as bytes for the caller
    // to keep; fromSystemFields rebuilds a record without values from them, or gives
    // nothing for bytes that are not such an archive.
    std::vector<std::uint8_t> encodeSystemFields() const;
    static std::optional<Record> fromSystemFields(std::span<const std::uint8_t> archive);

private:
    friend struct RecordAccess;  // the database fills in system fields and stored values

    std::string recordType_;
    RecordID recordID_;
    std::optional<std::string> changeTag_;
    std::optional<Date> creationDate_;
    std::optional<Date> modificationDate_;
    std::map<std::string, RecordValue, std::less<>> values_;
    std::set<std::string, std::less<>> changedKeys_;
};

}  // namespace platform::cloud
