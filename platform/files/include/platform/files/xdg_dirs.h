#pragma once

// The user's base folders on a freedesktop system. A variable that is unset, empty or not an
// absolute path is ignored, as the base-directory rules ask; without a usable $HOME either
// there is no such folder.

#include <filesystem>
#include <optional>

namespace platform::files::XdgDirs {

// $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> configHome();

// $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> dataHome();

}  // namespace platform::files::XdgDirs
