#pragma once

// One running program per user session. The first start takes an exclusive lock on a file;
// a second start finds the lock held and gives up, so the clipboard is never recorded twice.
// The lock goes with the process however it ends (the kernel drops it with the last file
// descriptor), so a crashed program never blocks the next start.

#include <filesystem>
#include <optional>

namespace platform::files {

class InstanceLock final {
public:
    enum class Failure {
        heldElsewhere,  // another process holds the lock: the program is already running
        unavailable,    // the lock file cannot be created or opened
    };

    // Takes the lock on the file (created 0600 when missing). Returns the failure otherwise.
    static std::optional<Failure> acquire(const std::filesystem::path& file, std::optional<InstanceLock>& lock);

    // The per-session lock file: "nimbra.lock" in $XDG_RUNTIME_DIR, or, without a usable one, in
    // the given fallback folder.
    static std::filesystem::path defaultFile(const std::filesystem::path& fallbackFolder);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

}  // namespace platform::files
