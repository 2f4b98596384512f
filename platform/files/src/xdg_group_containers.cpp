#include "platform/files/xdg_group_containers.h"

#include <string>
#include <utility>

#include "platform/files/private_files.h"

namespace platform::files {

XdgGroupContainers::XdgGroupContainers(std::optional<std::filesystem::path> dataHome) : dataHome_(std::move(dataHome)) {}

std::optional<std::filesystem::path> XdgGroupContainers::containerURL(std::string_view groupIdentifier) const
{
    if (!dataHome_ || !PrivateFiles::isPlainFileName(groupIdentifier))
        return std::nullopt;
    auto container = *dataHome_ / std::string(groupIdentifier);
    if (!PrivateFiles::createFolder(container).ok())
        return std::nullopt;
    return container;
}

}  // namespace platform::files
