#include "platform/files/file_user_defaults_suites.h"

#include <utility>

#include "platform/files/plist_user_defaults.h"
#include "platform/files/xdg_dirs.h"
#include "platform/files/private_files.h"

namespace platform::files {

FileUserDefaultsSuites::FileUserDefaultsSuites(std::optional<std::filesystem::path> folder, std::string standardDomain)
    : folder_(std::move(folder)), standardDomain_(std::move(standardDomain))
{
}

FileUserDefaultsSuites::~FileUserDefaultsSuites() = default;

std::optional<std::filesystem::path> FileUserDefaultsSuites::userFolder()
{
    if (auto config = XdgDirs::configHome())
        return *config / "nimbra";
    return std::nullopt;
}

std::optional<std::filesystem::path> FileUserDefaultsSuites::fileFor(std::string_view domain) const
{
    if (!folder_ || !PrivateFiles::isPlainFileName(domain))
        return std::nullopt;
    return *folder_ / (std::string(domain) + ".plist");
}

std::shared_ptr<UserDefaults> FileUserDefaultsSuites::standard()
{
    if (!standard_)
        standard_ = std::make_shared<PlistUserDefaults>(fileFor(standardDomain_));
    return standard_;
}

std::optional<std::shared_ptr<UserDefaults>> FileUserDefaultsSuites::suite(std::string_view name)
{
    if (name == standardDomain_)
        return std::nullopt;
    auto file = fileFor(name);
    if (!file)
        return std::nullopt;
    auto known = suites_.find(name);
    if (known != suites_.end())
        if (auto live = known->second.lock())
            return live;
    auto defaults = std::make_shared<PlistUserDefaults>(std::move(file));
    suites_.insert_or_assign(std::string(name), defaults);
    return defaults;
}

}  // namespace platform::files
