#pragma once

// Identities in the cloud database: a record zone (zone name + owner), a zone object for
// creating one, and a record (record name + zone). Plain values; they order and hash so
// they can key maps.

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::cloud {

// The owner name that stands for the signed-in user.
inline constexpr std::string_view currentUserDefaultName = "_currentUser";

struct RecordZoneID {
    std::string zoneName;
    std::string ownerName{currentUserDefaultName};

    friend bool operator==(const RecordZoneID&, const RecordZoneID&) = default;
    friend auto operator<=>(const RecordZoneID&, const RecordZoneID&) = default;
};

// A zone as something to create; the private database has no other zone settings.
struct RecordZone {
    RecordZoneID zoneID;

    friend bool operator==(const RecordZone&, const RecordZone&) = default;
};

struct RecordID {
    std::string recordName;
    RecordZoneID zoneID;

    friend bool operator==(const RecordID&, const RecordID&) = default;
    friend auto operator<=>(const RecordID&, const RecordID&) = default;
};

}  // namespace platform::cloud

template <>
struct std::hash<platform::cloud::RecordZoneID> {
    std::size_t operator()(const platform::cloud::RecordZoneID& id) const noexcept
    {
        const std::hash<std::string> h;
        return h(id.zoneName) * 31 + h(id.ownerName);
    }
};

template <>
struct std::hash<platform::cloud::RecordID> {
    std::size_t operator()(const platform::cloud::RecordID& id) const noexcept
    {
        return std::hash<std::string>()(id.recordName) * 31 + std::hash<platform::cloud::RecordZoneID>()(id.zoneID);
    }
};
