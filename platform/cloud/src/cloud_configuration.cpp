#include "platform/cloud/cloud_configuration.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace platform::cloud {

namespace {

std::optional<std::filesystem::path> homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are
// ignored, as the base-directory rules say), else the fallback under the home folder.
std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    if (const char* value = std::getenv(variable); value && *value == '/')
        return std::filesystem::path(value);
    if (auto home = homeFolder())
        return *home / fallbackUnderHome;
    return std::nullopt;
}

// The whole content of a regular file. Opened without blocking and refused unless regular,
// so a pipe in the file's place cannot hold up the program's start.
std::optional<std::string> readRegularFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> content;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        content.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                content.reset();
                break;
            }
            if (got == 0)
                break;
            content->append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return content;
}

}  // namespace

CloudConfiguration CloudConfiguration::load()
{
    auto config = xdgFolder("XDG_CONFIG_HOME", ".config");
    auto data = xdgFolder("XDG_DATA_HOME", ".local/share");
    std::optional<std::filesystem::path> defaultFolder;
    if (data)
        defaultFolder = *data / "nimbra" / "cloud";
    if (!config)
        return CloudConfiguration{defaultFolder};
    return read(*config / "nimbra" / "cloud.json", defaultFolder);
}

CloudConfiguration CloudConfiguration::read(const std::filesystem::path& configFile,
                                            const std::optional<std::filesystem::path>& defaultFolder)
{
    std::error_code error;
    if (!std::filesystem::exists(configFile, error) && !error)
        return CloudConfiguration{defaultFolder};

    const auto text = readRegularFile(configFile);
    if (!text)
        return CloudConfiguration{};
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object())
        return CloudConfiguration{};
    auto folder = json.find("databaseFolder");
    if (folder == json.end())
        return CloudConfiguration{defaultFolder};
    if (!folder->is_string())
        return CloudConfiguration{};
    std::filesystem::path path(folder->get<std::string>());
    if (!path.is_absolute())
        return CloudConfiguration{};
    return CloudConfiguration{path};
}

}  // namespace platform::cloud
