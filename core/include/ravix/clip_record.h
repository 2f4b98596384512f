#pragma once

// How a clip travels as a "Clip" record of the cloud database, in both directions. The
// clip's id is the record's name (upper-case UUID text) and never a value; the local image
// file name is never sent, the PNG travels as the asset "image". Stateless.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/cloud/record.h"
#include "ravix/clip_item.h"

namespace ravix::ClipRecord {

// A clip read from a record, with the bytes of its image when it is an image clip whose
// asset could be read. imageFile is always absent: the store names the file it writes.
struct DecodedClip {
    ClipItem clip;
    std::optional<std::vector<std::uint8_t>> imageData;
};

// Sets the clip's values on the record, in a fixed order: "text", "kind", "date",
// "sourceAppName", "sourceBundleID", "deviceName", "imageHash" and, for an image clip
// whose file is known, the asset "image" over imageURL. An absent optional clears its key,
// so a record rebuilt from system fields loses what the clip no longer has.
void assignValues(platform::cloud::Record& record, const ClipItem& clip,
                  const std::optional<std::filesystem::path>& imageURL);

// The clip of a fetched record; nullopt when the name is not UUID text or "text", "kind"
// (a case name) or "date" (a finite date) is missing or of another type.
std::optional<DecodedClip> decode(const platform::cloud::Record& record);

}  // namespace ravix::ClipRecord
