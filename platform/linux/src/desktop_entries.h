#pragma once

// The desktop's installed applications, as their desktop entries describe them, through
// GIO: the entry id is an application's identity here (its bundle identifier, without the
// ".desktop" suffix). Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image.h"

namespace platform::linux_desktop {

struct DesktopEntry {
    std::string id;  // "org.example.Editor", the entry file's id less ".desktop"
    std::string name;
    std::optional<std::string> iconName;  // a theme icon name or an absolute file
    std::filesystem::path file;
    // The entry's categories name it a terminal emulator.
    bool isTerminal = false;
};

namespace DesktopEntries {

std::optional<DesktopEntry> byId(std::string_view id);
// The entry for a window's class or an executable's name: an entry with that id, or whose
// StartupWMClass or executable is that name; letter case does not matter.
std::optional<DesktopEntry> byWindowClass(std::string_view name);
std::optional<DesktopEntry> fromFile(const std::filesystem::path& file);

// Whether a window class or executable name is that of a well-known terminal emulator, for
// a terminal whose desktop entry cannot be found.
bool isKnownTerminal(std::string_view name);

std::optional<Image> icon(const DesktopEntry& entry, int side);
// A theme icon by name, or nothing when the theme has none.
std::optional<Image> themeIcon(const std::string& name, int side);

// Opens the address with the desktop's handler for it; false when nothing handles it.
bool openAddress(std::string_view address);
// Starts the application of the entry with this id; false when it cannot be started.
bool launch(std::string_view id);

}  // namespace DesktopEntries
}  // namespace platform::linux_desktop
