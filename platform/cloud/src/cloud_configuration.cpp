#include "platform/cloud/cloud_configuration.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/files/private_files.h"
#include "platform/files/xdg_dirs.h"
#include "platform/log.h"

namespace platform::cloud {

CloudConfiguration CloudConfiguration::load()
{
    auto config = files::XdgDirs::configHome();
    auto data = files::XdgDirs::dataHome();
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

    auto signedOut = [&](std::string_view why) {
        log("nimbra.cloud", configFile.string() + " " + std::string(why) + "; the cloud counts as signed out");
        return CloudConfiguration{};
    };
    // Read without blocking: a pipe in the file's place cannot hold up the program's start.
    const auto text = files::PrivateFiles::readAll(configFile);
    if (!text)
        return signedOut("cannot be read");
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object())
        return signedOut("is not a JSON object");
    auto folder = json.find("databaseFolder");
    if (folder == json.end())
        return CloudConfiguration{defaultFolder};
    if (folder->is_null())
        return CloudConfiguration{};
    if (!folder->is_string())
        return signedOut("names no folder");
    std::filesystem::path path(folder->get<std::string>());
    if (!path.is_absolute())
        return signedOut("names a folder that is not absolute");
    return CloudConfiguration{path};
}

}  // namespace platform::cloud
