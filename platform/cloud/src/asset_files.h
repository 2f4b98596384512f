#pragma once

// Inside this library only: the record store's asset files. Each asset a record holds is a
// private copy in the store's asset folder under a random name; a record names its files, and
// only names of that shape ever become paths. File-system failures are thrown as StoreFailure
// (the store's), an unreadable source as RecordFailure (the record's).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloud/record.h"

namespace platform::cloud {

// Asset files are named by random identifiers; anything else found in a record is not a
// name of ours and never becomes a path.
bool isAssetName(std::string_view name);

// Creates the missing folders of a path, each private to the user.
void makePrivateFolder(const std::filesystem::path& folder);

// Flushes the folder's entries to disk.
void syncFolder(const std::filesystem::path& folder);

// Copies an asset's file into the asset folder under a fresh name, durably, and returns the
// name. A source that cannot be read as a regular file is the record's failure; a copy that
// cannot be written is the store's.
std::string copyAsset(const Asset& asset, const std::filesystem::path& assetsFolder);

// Removes the named files; names that are not asset names are passed over.
void removeAssetFiles(const std::filesystem::path& assetsFolder, const std::vector<std::string>& names);

}  // namespace platform::cloud
