#include "platform/cloud/cloud_configuration.h"

#include <string>

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include "platform/files/private_files.h"
#include "platform/files/xdg_dirs.h"
#include "platform/log.h"

namespace platform::cloud {

namespace {

// The libpq connection string of a "server" value; without one, why it cannot be used.
std::optional<std::string> serverConnection(const nlohmann::json& value, std::string& why)
{
    std::string connection;
    if (value.is_string()) {
        connection = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1 && value.contains("service") && value["service"].is_string()) {
        // Quoted, so a service name can hold nothing but a service name.
        std::string quoted;
        for (const char c : value["service"].get<std::string>()) {
            if (c == '\\' || c == '\'')
                quoted += '\\';
            quoted += c;
        }
        connection = "service='" + quoted + "'";
    } else {
        why = "names no server connection";
        return std::nullopt;
    }
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &message);
    if (!options) {
        PQfreemem(message);
        why = "names a server connection libpq cannot read";
        return std::nullopt;
    }
    bool hasPassword = false;
    for (auto* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val && *option->val)
            hasPassword = true;
    PQconninfoFree(options);
    if (hasPassword) {
        why = "holds a password; passwords belong in libpq's password file";
        return std::nullopt;
    }
    return connection;
}

}  // namespace

CloudConfiguration CloudConfiguration::load()
{
    auto config = files::XdgDirs::configHome();
    auto data = files::XdgDirs::dataHome();
    std::optional<std::filesystem::path> defaultFolder;
    std::filesystem::path assetCache;
    if (data) {
        defaultFolder = *data / "nimbra" / "cloud";
        assetCache = *data / "nimbra" / "cloud-assets";
    }
    if (!config)
        return CloudConfiguration{defaultFolder};
    return read(*config / "nimbra" / "cloud.json", defaultFolder, assetCache);
}

CloudConfiguration CloudConfiguration::read(const std::filesystem::path& configFile,
                                            const std::optional<std::filesystem::path>& defaultFolder,
                                            const std::filesystem::path& assetCacheFolder)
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
    auto server = json.find("server");
    if (server != json.end()) {
        if (json.contains("databaseFolder"))
            return signedOut("names both a folder and a server");
        std::string why;
        auto connection = serverConnection(*server, why);
        if (!connection)
            return signedOut(why);
        if (!assetCacheFolder.is_absolute())
            return signedOut("names a server, but there is no folder for its assets");
        return CloudConfiguration{std::nullopt, ServerConnection{*connection, assetCacheFolder}};
    }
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
