#pragma once

// The user defaults on the desktop: one property-list file per domain, named
// "<domain>.plist", in one folder (normally $XDG_CONFIG_HOME/nimbra). The standard defaults
// are the program's own domain; a suite is any other plain name, such as the app group's.
// Objects for one file are shared while any of them lives, so two holders of the same suite
// never overwrite each other's changes. Main thread only.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/user_defaults.h"

namespace platform::files {

class PlistUserDefaults;

class FileUserDefaultsSuites final : public UserDefaultsSuites {
public:
    // folder: where the files live; nullopt when the user has nowhere to keep them, and then
    // the standard defaults live in memory only and no suite can be made.
    FileUserDefaultsSuites(std::optional<std::filesystem::path> folder, std::string standardDomain);
    ~FileUserDefaultsSuites() override;
    FileUserDefaultsSuites(const FileUserDefaultsSuites&) = delete;
    FileUserDefaultsSuites& operator=(const FileUserDefaultsSuites&) = delete;

    // The user's folder for them: "nimbra" under the config home.
    static std::optional<std::filesystem::path> userFolder();

    std::shared_ptr<UserDefaults> standard() override;

    // nullopt for the standard domain itself (its values belong to standard()), for a name
    // that is not a plain file name, and when there is no folder.
    std::optional<std::shared_ptr<UserDefaults>> suite(std::string_view name) override;

private:
    std::optional<std::filesystem::path> fileFor(std::string_view domain) const;

    std::optional<std::filesystem::path> folder_;
    std::string standardDomain_;
    std::shared_ptr<PlistUserDefaults> standard_;
    std::map<std::string, std::weak_ptr<PlistUserDefaults>, std::less<>> suites_;
};

}  // namespace platform::files
