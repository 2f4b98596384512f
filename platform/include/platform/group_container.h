#pragma once

// Where an application group keeps the files its programs share. Main thread only.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

class GroupContainers {
public:
    virtual ~GroupContainers() = default;

    // The group's shared container folder, or nullopt when the system gives the program none.
    virtual std::optional<std::filesystem::path> containerURL(std::string_view groupIdentifier) const = 0;
};

}  // namespace platform
