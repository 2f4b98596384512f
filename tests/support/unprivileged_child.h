#pragma once

// File-system faults as a user meets them: permissions hold only for a process that cannot
// override them, and a full disk needs a small file system of its own. Each case runs in a
// forked child that has neither override nor a way to hurt the machine's real folders.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace testsupport {

enum class ChildOutcome { passed, failed, unavailable };

// Runs body in a forked child without the power to override file permissions: as root it
// becomes user "nobody" (the folder is handed to it), otherwise it keeps its own user. With
// diskBytes a tmpfs of that size is mounted at folder, private to the child (as root, or in a
// user namespace where the kernel allows one). body uses GoogleTest assertions; they print
// from the child, and any failure makes the outcome failed. unavailable: the child could not
// be set up (no tmpfs, say); the caller skips.
ChildOutcome runUnprivileged(const std::filesystem::path& folder, const std::function<void()>& body,
                             std::optional<std::size_t> diskBytes = std::nullopt);

}  // namespace testsupport
