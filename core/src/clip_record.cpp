#include "ravix/clip_record.h"

#include <cmath>
#include <string>

#include "platform/files/private_files.h"
#include "ravix/clip_kind.h"

namespace PrivateFiles = platform::files::PrivateFiles;

namespace ravix::ClipRecord {

namespace {

using platform::cloud::Asset;
using platform::cloud::Date;
using platform::cloud::Record;
using platform::cloud::RecordValue;

std::optional<RecordValue> optionalString(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    return RecordValue(*value);
}

}  // namespace

void assignValues(Record& record, const ClipItem& clip, const std::optional<std::filesystem::path>& imageURL)
{
    record.setValue("text", clip.text);
    record.setValue("kind", std::string(ClipKinds::rawValue(clip.kind)));
    record.setValue("date", Date{clip.date});
    record.setValue("sourceAppName", optionalString(clip.sourceAppName));
    record.setValue("sourceBundleID", optionalString(clip.sourceBundleID));
    record.setValue("deviceName", optionalString(clip.deviceName));
    record.setValue("imageHash", optionalString(clip.imageHash));
    // Whether the file still exists is the database's to find out when it saves.
    if (clip.isImage() && imageURL)
        record.setValue("image", Asset(*imageURL));
}

std::optional<DecodedClip> decode(const Record& record)
{
    auto id = Uuid::fromString(record.recordID().recordName);
    auto text = record.stringValue("text");
    auto kindName = record.stringValue("kind");
    auto kind = kindName ? ClipKinds::fromRawValue(*kindName) : std::nullopt;
    auto date = record.dateValue("date");
    // A date that is not finite has no place in "history.json": its JSON writer would
    // write null and the next launch would read the whole history as unreadable.
    if (!id || !text || !kind || !date || !std::isfinite(date->seconds))
        return std::nullopt;

    DecodedClip decoded;
    decoded.clip.id = *id;
    decoded.clip.text = std::move(*text);
    decoded.clip.kind = *kind;
    decoded.clip.date = date->seconds;
    decoded.clip.sourceAppName = record.stringValue("sourceAppName");
    decoded.clip.sourceBundleID = record.stringValue("sourceBundleID");
    decoded.clip.imageHash = record.stringValue("imageHash");
    decoded.clip.deviceName = record.stringValue("deviceName");
    if (decoded.clip.isImage()) {
        auto asset = record.assetValue("image");
        if (asset && asset->fileURL())
            decoded.imageData = PrivateFiles::readBytes(*asset->fileURL());
    }
    return decoded;
}

}  // namespace ravix::ClipRecord
