#include "support/unprivileged_child.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

constexpr int unavailableCode = 77;
constexpr uid_t nobody = 65534;

bool writeProcFile(const char* file, const std::string& content)
{
    std::ofstream out(file);
    out << content;
    return static_cast<bool>(out.flush());
}

// Root inside a user namespace of our own: may mount there, and nothing outside it.
bool enterUserNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return writeProcFile("/proc/self/setgroups", "deny") &&
           writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

bool mountSmallDisk(const std::filesystem::path& folder, std::size_t bytes, bool realRoot)
{
    if (realRoot ? ::unshare(CLONE_NEWNS) != 0 : !enterUserNamespace())
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const uid_t owner = realRoot ? nobody : 0;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700,uid=" + std::to_string(owner) +
                                ",gid=" + std::to_string(owner);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// Without capabilities even the user-namespace root obeys permission bits.
bool dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool becomeNobody(const std::filesystem::path& folder, bool mounted)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (!mounted && ::chown(folder.c_str(), nobody, nobody) != 0)
        return false;
    // The test's own temporary folder is root's and private: let nobody pass through it.
    ::chmod(folder.parent_path().c_str(), 0711);
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

}  // namespace

ChildOutcome runUnprivileged(const std::filesystem::path& folder, const std::function<void()>& body,
                             std::optional<std::size_t> diskBytes)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return ChildOutcome::unavailable;
    if (child == 0) {
        const bool realRoot = ::geteuid() == 0;
        if (diskBytes && !mountSmallDisk(folder, *diskBytes, realRoot))
            ::_exit(unavailableCode);
        if (realRoot ? !becomeNobody(folder, diskBytes.has_value()) : (diskBytes && !dropCapabilities()))
            ::_exit(unavailableCode);
        if (!diskBytes) {
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
        }
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == unavailableCode)
        return ChildOutcome::unavailable;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::passed : ChildOutcome::failed;
}

}  // namespace testsupport
