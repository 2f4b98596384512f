#include "platform/files/private_files.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files::PrivateFiles {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// Closes on every path out, so an early return cannot leak the descriptor.
class Descriptor final {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; close can report a write error that the kernel deferred.
    std::error_code close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code{} : lastError();
    }

private:
    int fd_;
};

std::error_code writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

bool isPlainFileName(std::string_view name)
{
    constexpr std::size_t suffixRoom = 16;
    if (name.empty() || name == "." || name == ".." || name.size() + suffixRoom > NAME_MAX)
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

Outcome createFolder(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno != EEXIST)
            continue;
        struct stat info {};
        if (::stat(partial.c_str(), &info) != 0)
            return lastError();
        if (!S_ISDIR(info.st_mode))
            return std::make_error_code(std::errc::not_a_directory);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return lastError();
    if (!S_ISDIR(info.st_mode))
        return std::make_error_code(std::errc::not_a_directory);
    return {};
}

namespace {

template <typename Content>
std::optional<Content> readRegularFile(const std::filesystem::path& file, std::size_t sizeLimit)
{
    // Non-blocking, so a pipe put in the file's place cannot stall the program at open.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uintmax_t>(info.st_size) > sizeLimit)
        return std::nullopt;
    Content content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            return content;
        // The file may grow while it is read.
        if (static_cast<std::size_t>(got) > sizeLimit - content.size())
            return std::nullopt;
        content.insert(content.end(), buffer, buffer + got);
    }
}

}  // namespace

std::optional<std::string> readAll(const std::filesystem::path& file, std::size_t sizeLimit)
{
    return readRegularFile<std::string>(file, sizeLimit);
}

std::optional<std::vector<std::uint8_t>> readBytes(const std::filesystem::path& file, std::size_t sizeLimit)
{
    return readRegularFile<std::vector<std::uint8_t>>(file, sizeLimit);
}

Outcome setAside(const std::filesystem::path& file)
{
    constexpr int attempts = 100;
    for (int n = 1; n <= attempts; ++n) {
        std::filesystem::path target = file;
        target += n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
        // Never over an earlier damaged file: it may hold what an earlier launch could not read.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            struct stat info {};
            if (::lstat(target.c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
                ::chmod(target.c_str(), S_ISDIR(info.st_mode) ? 0700 : 0600);
            return {};
        }
        if (errno != EEXIST)
            return lastError();
    }
    return std::make_error_code(std::errc::file_exists);
}

bool isMissing(const std::filesystem::path& file)
{
    struct stat info {};
    return ::lstat(file.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

Outcome writeAtomically(const std::filesystem::path& file, std::string_view bytes)
{
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    // mkostemp creates the file 0600 whatever the umask.
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid())
        return lastError();

    std::error_code error = writeAll(fd.get(), bytes);
    if (!error && ::fsync(fd.get()) != 0)
        error = lastError();
    if (auto closed = fd.close(); !error)
        error = closed;
    if (!error && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }

    // The rename itself reaches the disk only with the folder's entry; the content is safe
    // already, so a folder that cannot be flushed does not fail the write.
    (void)syncFolder(folder);
    return {};
}

Outcome writeAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    return writeAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void removeLeftoverTemporaries(const std::filesystem::path& folder)
{
    constexpr std::size_t suffixLength = 6;  // mkostemp's XXXXXX
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const std::size_t dot = name.rfind('.');
        if (name.size() < 3 || name[0] != '.' || dot == 0 || dot + 1 + suffixLength != name.size())
            continue;
        std::error_code ignored;
        if (entry->is_regular_file(ignored) && !entry->is_symlink(ignored))
            std::filesystem::remove(entry->path(), ignored);
    }
}

Outcome overwriteInPlace(const std::filesystem::path& file, std::string_view bytes)
{
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
        return lastError();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return lastError();
    if (!S_ISREG(info.st_mode))
        return std::make_error_code(std::errc::invalid_argument);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        ssize_t written = ::pwrite(fd.get(), bytes.data() + offset, bytes.size() - offset, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        offset += static_cast<std::size_t>(written);
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd.get()) != 0)
        return lastError();
    if (auto error = fd.close())
        return error;
    return {};
}

Outcome createFile(const std::filesystem::path& file)
{
    Descriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid())
        return lastError();
    if (auto error = fd.close())
        return error;
    return {};
}

Result<void, CopyFailure> copyToNewFile(const std::filesystem::path& source, const std::filesystem::path& target)
{
    using Side = CopyFailure::Side;
    // Non-blocking, so that a pipe given as the source cannot stall the caller.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.valid())
        return CopyFailure{Side::source, lastError()};
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return CopyFailure{Side::source, lastError()};
    if (!S_ISREG(info.st_mode))
        return CopyFailure{Side::source, std::make_error_code(std::errc::invalid_argument)};

    Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid())
        return CopyFailure{Side::target, lastError()};
    auto abandon = [&](Side side, std::error_code error) {
        ::unlink(target.c_str());
        return CopyFailure{side, error};
    };
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return abandon(Side::source, lastError());
        }
        if (got == 0)
            break;
        if (auto error = writeAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(got))))
            return abandon(Side::target, error);
    }
    if (::fsync(out.get()) != 0)
        return abandon(Side::target, lastError());
    if (auto error = out.close())
        return abandon(Side::target, error);
    return {};
}

Outcome syncFolder(const std::filesystem::path& folder)
{
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid())
        return lastError();
    if (::fsync(directory.get()) != 0)
        return lastError();
    return {};
}

}  // namespace platform::files::PrivateFiles
