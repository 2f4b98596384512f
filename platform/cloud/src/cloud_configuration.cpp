#include "platform/cloud/cloud_configuration.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/files/private_files.h"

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

    // Read without blocking: a pipe in the file's place cannot hold up the program's start.
    const auto text = files::PrivateFiles::readAll(configFile);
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
