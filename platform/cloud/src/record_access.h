#pragma once

// Inside this library only: how the store fills in what the server owns on a record.

#include <optional>
#include <string>

#include "platform/cloud/record.h"

namespace platform::cloud {

struct RecordAccess {
    static void setSystemFields(Record& record, std::string changeTag, Date created, Date modified)
    {
        record.changeTag_ = std::move(changeTag);
        record.creationDate_ = created;
        record.modificationDate_ = modified;
    }

    // A value as the server holds it: present, but not a change to send back.
    static void setStoredValue(Record& record, std::string key, RecordValue value)
    {
        record.values_.insert_or_assign(std::move(key), std::move(value));
    }
};

}  // namespace platform::cloud
