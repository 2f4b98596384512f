#include "ravix/shared_container.h"

namespace ravix::SharedContainer {

namespace {

// The same name as the program's own data folder.
constexpr std::string_view folderName = "Ravix";

}  // namespace

std::optional<std::filesystem::path> directoryURL(const platform::GroupContainers& containers)
{
    auto container = containers.containerURL(appGroupIdentifier);
    if (!container)
        return std::nullopt;
    return *container / folderName;
}

std::shared_ptr<platform::UserDefaults> defaults(platform::UserDefaultsSuites& suites)
{
    if (auto group = suites.suite(appGroupIdentifier); group && *group)
        return *group;
    return suites.standard();
}

}  // namespace ravix::SharedContainer
