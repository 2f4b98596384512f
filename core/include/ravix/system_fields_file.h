#pragma once

// The cache of record system fields on disk, "sync-records.plist": a binary property list
// holding one dictionary from record name to the archived system fields of that record.
// Reading is defensive: the file is checked against exactly that shape before libplist
// parses it, so a damaged or crafted file reads as nothing rather than crashing the
// program. Writing replaces the file whole, atomically and privately. Stateless.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace ravix {

// Record name → archived system fields.
using SystemFieldsCache = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

namespace SystemFieldsFile {

// The dictionary of a binary property list of that shape; nullopt for anything else.
std::optional<SystemFieldsCache> decode(std::span<const std::uint8_t> bytes);

// The cache as a binary property list. Names that are not valid UTF-8 or hold a NUL cannot
// be keys of one and are left out; none of them names a clip's record.
std::optional<std::vector<std::uint8_t>> encode(const SystemFieldsCache& cache);

// The cache in the file; empty when it is missing, unreadable or damaged.
SystemFieldsCache read(const std::filesystem::path& path);

// Replaces the file, or says why not.
platform::Result<void, std::error_code> write(const std::filesystem::path& path, const SystemFieldsCache& cache);

}  // namespace SystemFieldsFile

}  // namespace ravix
