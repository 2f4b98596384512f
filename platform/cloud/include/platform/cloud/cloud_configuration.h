#pragma once

// Where the cloud database lives: platform configuration, like the account a user is signed
// into, never a choice of the program. A configuration that names a database folder or a
// server means signed in; one that names neither means signed out.
//
// The platform's own file is "$XDG_CONFIG_HOME/nimbra/cloud.json", a JSON object:
//   {"databaseFolder": "/absolute/folder"}   signed in, the SQLite database in that folder
//   {"databaseFolder": null}                 signed out
//   {"server": "host=db.example dbname=nimbra"}   signed in, the database on a PostgreSQL
//   {"server": {"service": "nimbra"}}              server: a libpq connection string, or a
//                                                  service of libpq's service file
// A server connection never carries a password: libpq reads it from its own password file
// (~/.pgpass), so our file holds no secret. Without the file (or without either key) the
// folder is "$XDG_DATA_HOME/nimbra/cloud". A file that cannot be read or understood, a
// folder that is not absolute, or a connection with a password means signed out.

#include <filesystem>
#include <optional>
#include <string>

namespace platform::cloud {

struct ServerConnection {
    // libpq's connection string ("service=name" for a service).
    std::string connectionString;
    // Where fetched assets are written for the program to read; machines share no files.
    std::filesystem::path assetCacheFolder;

    friend bool operator==(const ServerConnection&, const ServerConnection&) = default;
};

struct CloudConfiguration {
    std::optional<std::filesystem::path> databaseFolder;
    std::optional<ServerConnection> server;

    bool signedIn() const { return databaseFolder.has_value() || server.has_value(); }

    // The platform configuration of this user (environment and the file above).
    static CloudConfiguration load();
    // The same rules over a given file, default folder and asset cache folder.
    static CloudConfiguration read(const std::filesystem::path& configFile,
                                   const std::optional<std::filesystem::path>& defaultFolder,
                                   const std::filesystem::path& assetCacheFolder = {});
};

}  // namespace platform::cloud
