#pragma once

// Private, all-or-nothing files. A write goes to a temporary file beside the target, is
// flushed to disk and then renamed over the target, so a reader (or the next launch after a
// crash) sees the old file or the new one, never a mix. The clipboard history is private:
// folders we create are 0700 and files we write 0600. The history store and the cloud sync
// keep their files this way. Stateless; safe to call from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace ravix::AtomicFile {

// Creates dir and every missing parent with mode 0700. Folders that already exist are left
// as they are. An empty error code means the folder exists afterwards.
std::error_code createPrivateDirectories(const std::filesystem::path& dir);

// Replaces path with bytes (temporary file in the same folder, fsync, rename). The file
// ends up with mode 0600. On failure the old file is untouched and no temporary file stays.
std::error_code write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::error_code write(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a regular file; nullopt when it is missing or cannot be read.
std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& path);

}  // namespace ravix::AtomicFile
