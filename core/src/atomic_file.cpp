#include "ravix/atomic_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravix::AtomicFile {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// Writes all of bytes, riding out short writes and interrupts.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The rename is only durable once the folder's entry is on disk too. Some file systems
// refuse to sync a folder; the file itself is already safe then, so that is not an error.
void syncFolder(const std::filesystem::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::error_code createPrivateDirectories(const std::filesystem::path& dir)
{
    if (dir.empty())
        return std::make_error_code(std::errc::invalid_argument);
    std::filesystem::path current;
    for (const auto& part : dir) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return lastError();
    }
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error))
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    return {};
}

std::error_code write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // mkostemp creates the file with mode 0600, which is what we want for the final file.
    std::string temporary = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return lastError();

    std::error_code error;
    if (!writeAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0)
        error = lastError();
    if (::close(fd) != 0 && !error)
        error = lastError();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(dir);
    return {};
}

std::error_code write(const std::filesystem::path& path, std::string_view bytes)
{
    return write(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> read(const std::filesystem::path& path)
{
    // Non-blocking, so a pipe put in the file's place cannot stall the program at open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        content.insert(content.end(), buffer, buffer + got);
    }
    ::close(fd);
    return content;
}

}  // namespace ravix::AtomicFile
