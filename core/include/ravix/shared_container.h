#pragma once

// The storage of the application group the program belongs to: a data folder inside the
// group's shared container and the group's user defaults. The history keeps its files in
// the program's own data folder and the settings live in the standard defaults, so nothing
// in this program calls it: it is what the library offers the group's other members. Both
// lookups ask anew on every call and keep nothing. Main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/group_container.h"
#include "platform/user_defaults.h"
#include "ravix/identifiers.h"

namespace ravix::SharedContainer {

inline constexpr std::string_view appGroupIdentifier = Identifiers::appGroup;

// The group container's "Ravix" folder, whether or not it exists (it is not created);
// nullopt when the system gives the program no container for the group.
std::optional<std::filesystem::path> directoryURL(const platform::GroupContainers& containers);

// The group's defaults; the standard defaults when the group's cannot be made, so there is
// always a usable defaults object.
std::shared_ptr<platform::UserDefaults> defaults(platform::UserDefaultsSuites& suites);

}  // namespace ravix::SharedContainer
