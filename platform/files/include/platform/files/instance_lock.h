#pragma once

// One running program per data folder. The first start takes an exclusive lock on a file in
// the folder; a second start over the same folder finds the lock held and gives up, whatever
// its environment says, so two recorders never write one history. The lock goes with the
// process however it ends (the kernel drops it with the last file descriptor), so a crashed
// program never blocks the next start.

#include <filesystem>

#include "platform/result.h"

namespace platform::files {

class InstanceLock final {
public:
    enum class Failure {
        heldElsewhere,  // another process holds the lock: the program is already running
        unavailable,    // the lock file cannot be created or opened
    };

    // Takes the lock on the file (created 0600 when missing): the lock, held while it lives, or
    // why not.
    static Result<InstanceLock, Failure> acquire(const std::filesystem::path& file);

    // The lock file of a data folder: "nimbra.lock" inside it.
    static std::filesystem::path fileFor(const std::filesystem::path& dataFolder);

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
