// The program's entry point: one instance per session, then the desktop backend and the
// delegate, then the main loop.

#include <iostream>
#include <optional>

#include "platform/files/instance_lock.h"
#include "platform/files/private_files.h"
#include "platform/files/xdg_dirs.h"
#include "strings.h"

namespace {

using platform::files::InstanceLock;

// Keeps a second start from recording the clipboard a second time.
std::optional<InstanceLock> lockSession(const std::filesystem::path& dataHome)
{
    const std::filesystem::path fallback = dataHome / "Ravix";
    (void)platform::files::PrivateFiles::createFolder(fallback);
    const std::filesystem::path file = InstanceLock::defaultFile(fallback);
    std::optional<InstanceLock> lock;
    if (auto failure = InstanceLock::acquire(file, lock)) {
        if (*failure == InstanceLock::Failure::heldElsewhere)
            std::cerr << nimbra::strings::alreadyRunning << '\n';
        else
            std::cerr << nimbra::strings::lockUnavailable << file.string() << '\n';
    }
    return lock;
}

}  // namespace

int main()
{
    const auto dataHome = platform::files::XdgDirs::dataHome();
    if (!dataHome) {
        std::cerr << nimbra::strings::noDataFolder << '\n';
        return 1;
    }
    const auto lock = lockSession(*dataHome);
    if (!lock)
        return 1;

    std::cerr << nimbra::strings::noDesktopBackend << '\n';
    return 1;
}
