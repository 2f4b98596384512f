#pragma once

// Private, all-or-nothing files, for everything the program keeps on disk (the history, the
// sync's files, the settings, the cloud configuration): private folders, whole-file reads that
// never block, and atomic replacement. Every failure comes back as a value: a Result with the
// system's reason, or nothing where only the content counts. Stateless; safe to call from any
// thread.

#include <filesystem>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace platform::files::PrivateFiles {

// Done, or the system's reason why not.
using Outcome = Result<void, std::error_code>;

// True for a name that stays one entry of its folder: not empty, no "/" or NUL, not "." or
// "..", and short enough to leave room for a suffix of up to 16 bytes.
bool isPlainFileName(std::string_view name);

// Makes the folder and any missing parent, each 0700; folders that exist are left as they are.
Outcome createFolder(const std::filesystem::path& folder);

// Beyond this a file is not one of ours: a sparse file can claim a terabyte.
inline constexpr std::size_t defaultSizeLimit = std::size_t{256} << 20;

// The whole content of a regular file; nullopt when it is missing, unreadable, not a regular
// file (a pipe in its place must not hang the program) or larger than sizeLimit bytes.
std::optional<std::string> readAll(const std::filesystem::path& file, std::size_t sizeLimit = defaultSizeLimit);
std::optional<std::vector<std::uint8_t>> readBytes(const std::filesystem::path& file,
                                                   std::size_t sizeLimit = defaultSizeLimit);

// Moves a file that could not be read out of the way of the next write, to a free name beside
// it ("history.json.damaged", "history.json.damaged-2" ...), private, so nothing in it is lost.
Outcome setAside(const std::filesystem::path& file);

// True when nothing at all is at the path: a read that found nothing there is a first start,
// not a failure to report.
bool isMissing(const std::filesystem::path& file);

// Replaces the file whole: a 0600 temporary file in the same folder, written, flushed to
// disk and renamed over the old one, so a reader sees the old content or the new, never a
// mix. The folder must exist; on failure the old file is untouched and no temporary stays.
Outcome writeAtomically(const std::filesystem::path& file, std::string_view bytes);
Outcome writeAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Removes the temporary files that writes cut short by a crash left in the folder (hidden,
// named after a file plus a random suffix). For a folder only this process writes to.
void removeLeftoverTemporaries(const std::filesystem::path& folder);

// For when there is no room for a temporary file: writes the bytes over the start of the
// existing regular file and cuts it to their length, which needs no new room when they are no
// longer than the file. Not atomic: until the cut a reader sees the old tail after the new
// bytes, so callers pad the bytes to the old length where their format allows.
Outcome overwriteInPlace(const std::filesystem::path& file, std::string_view bytes);

// Makes an empty 0600 file where none is; a file that exists keeps its content and mode.
Outcome createFile(const std::filesystem::path& file);

// Copies a regular file to a new 0600 file, which must not exist yet, and flushes the copy to
// disk (its folder's entry is left to syncFolder, so many copies need one flush). Opens the
// source without blocking. On failure no copy stays, and the failure says which side it was.
struct CopyFailure {
    enum class Side { source, target };
    Side side;
    std::error_code error;
};
Result<void, CopyFailure> copyToNewFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes the folder's entries (new, renamed and removed names) to disk.
Outcome syncFolder(const std::filesystem::path& folder);

}  // namespace platform::files::PrivateFiles
