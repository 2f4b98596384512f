#pragma once

// App-group containers on the desktop: the group's folder, named after its identifier, in
// the user's data home ($XDG_DATA_HOME, else ~/.local/share). A group's container is made
// on its first request, so the lookup makes the folder (0700) when it is missing.
// Linux has no group entitlements, so "the system gives no container" means: the user has
// no data home, or the group's folder can be neither found nor made there.

#include <filesystem>
#include <optional>

#include "platform/group_container.h"

namespace platform::files {

class XdgGroupContainers final : public GroupContainers {
public:
    // dataHome: nullopt when the user has none; then no group has a container.
    explicit XdgGroupContainers(std::optional<std::filesystem::path> dataHome);

    // Also nullopt for an identifier that is not a plain file name.
    std::optional<std::filesystem::path> containerURL(std::string_view groupIdentifier) const override;

private:
    std::optional<std::filesystem::path> dataHome_;
};

}  // namespace platform::files
