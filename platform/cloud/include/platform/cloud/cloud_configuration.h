#pragma once

// Where the cloud database lives: platform configuration, like the account a user is signed
// into, never a choice of the program. A configuration that names a database folder means
// signed in; one that names none means signed out.
//
// The platform's own file is "$XDG_CONFIG_HOME/nimbra/cloud.json", a JSON object:
//   {"databaseFolder": "/absolute/folder"}   signed in, the database in that folder
//   {"databaseFolder": null}                 signed out
// Without the file (or without the key) the folder is "$XDG_DATA_HOME/nimbra/cloud". A file
// that cannot be read or understood, or a folder that is not absolute, means signed out.

#include <filesystem>
#include <optional>

namespace platform::cloud {

struct CloudConfiguration {
    std::optional<std::filesystem::path> databaseFolder;

    // The platform configuration of this user (environment and the file above).
    static CloudConfiguration load();
    // The same rules over a given file and default folder.
    static CloudConfiguration read(const std::filesystem::path& configFile,
                                   const std::optional<std::filesystem::path>& defaultFolder);
};

}  // namespace platform::cloud
