#include "platform/files/xdg_dirs.h"

#include <cstdlib>

namespace platform::files::XdgDirs {

namespace {

std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> baseFolder(const char* variable, const std::filesystem::path& underHome)
{
    if (auto path = absoluteFromEnvironment(variable))
        return path;
    if (auto home = absoluteFromEnvironment("HOME"))
        return *home / underHome;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> configHome()
{
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> dataHome()
{
    return baseFolder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

}  // namespace platform::files::XdgDirs
