#pragma once

// File plumbing shared by the desktop's file-backed facilities: private folders, whole-file
// reads that never block, and atomic replacement. Every failure comes back as a value.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::files::PrivateFiles {

// True for a name that stays one entry of its folder: not empty, no "/" or NUL, not "." or
// "..", and short enough to leave room for a suffix of up to 16 bytes.
bool isPlainFileName(std::string_view name);

// Makes the folder and any missing parent, each 0700; folders that exist are left as they are.
std::error_code createFolder(const std::filesystem::path& folder);

// The whole content of a regular file; nullopt when it is missing, unreadable or not a
// regular file (a pipe in its place must not hang the program).
std::optional<std::string> readAll(const std::filesystem::path& file);

// Replaces the file whole: a 0600 temporary file in the same folder, written, flushed to
// disk and renamed over the old one, so a reader sees the old content or the new, never a
// mix. Creates the folder (0700) when it is missing.
std::error_code writeAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform::files::PrivateFiles
