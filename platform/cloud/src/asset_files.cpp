#include "asset_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "random_id.h"
#include "store_failure.h"

namespace platform::cloud {

namespace {

class FileDescriptor final {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool isAssetName(std::string_view name)
{
    if (name.size() != 36)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

void makePrivateFolder(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            failFiles("The cloud database folder cannot be created", errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        failFiles("The cloud database folder cannot be used", errno);
    if (!S_ISDIR(info.st_mode))
        failFiles("The cloud database folder cannot be used", ENOTDIR);
}

void syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failFiles("The asset folder cannot be opened", errno);
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        failFiles("The asset folder cannot be written", error);
}

std::string copyAsset(const Asset& asset, const std::filesystem::path& assetsFolder)
{
    if (!asset.fileURL())
        throw RecordFailure{Error(ErrorCode::assetFileNotFound)};
    // Non-blocking, so that a named pipe given as an asset cannot stall the main loop.
    FileDescriptor source(::open(asset.fileURL()->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw RecordFailure{Error(ErrorCode::assetFileNotFound)};

    const std::string name = randomIdentifier();
    const auto target = assetsFolder / name;
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        failFiles("An asset file cannot be created", errno);
    auto abandon = [&](int error, bool sourceFault) {
        ::unlink(target.c_str());
        if (sourceFault)
            throw RecordFailure{Error(ErrorCode::assetFileNotFound)};
        failFiles("An asset file cannot be written", error);
    };
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno, true);
        }
        if (got == 0)
            break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out.get(), buffer + written, static_cast<std::size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                abandon(errno, false);
            }
            written += n;
        }
    }
    if (::fsync(out.get()) != 0)
        abandon(errno, false);
    return name;
}

void removeAssetFiles(const std::filesystem::path& assetsFolder, const std::vector<std::string>& names)
{
    for (const auto& name : names)
        if (isAssetName(name))
            ::unlink((assetsFolder / name).c_str());
}

}  // namespace platform::cloud
