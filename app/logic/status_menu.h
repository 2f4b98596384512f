#pragma once

// The status item's content as plain values: the menu as a list of entries and the button's
// image and title. The delegate builds the list afresh on every rebuild from what it reads
// at that moment; the tray only draws it and hands chosen entries back. No state of its own.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "logic/thumbnail.h"
#include "platform/cloud/cloud_error.h"
#include "platform/geometry.h"
#include "platform/image.h"
#include "ravix/clip_item.h"
#include "ravix/uuid.h"

namespace nimbra {

enum class MenuAction {
    none,  // a disabled entry or a separator
    pasteFromMenu,
    togglePasteQueue,
    toggleSuggestions,
    openAccessibility,
    toggleExcludeApp,
    toggleLaunchAtLogin,
    clearHistory,
    checkForUpdates,
    openSettings,
    terminate,  // goes to the application object, not to the delegate
};

// A named symbol of the icon theme (a freedesktop name or one of the program's own icons).
struct MenuSymbol {
    std::string name;
    std::optional<std::string> accessibilityDescription;
    friend bool operator==(const MenuSymbol&, const MenuSymbol&) = default;
};

// Pixels drawn at a size in points.
struct MenuPicture {
    platform::Image image;
    platform::Size size;
    friend bool operator==(const MenuPicture&, const MenuPicture&) = default;
};

using MenuImage = std::variant<std::monostate, MenuSymbol, MenuPicture>;

enum class MenuItemState { none, off, on };
// Bare: the key alone picks the entry while the menu is open. Command: the menu's default.
enum class KeyModifiers { bare, command };

struct MenuEntry {
    bool isSeparator = false;
    std::string title;
    MenuAction action = MenuAction::none;
    bool enabled = true;
    std::optional<std::string> keyEquivalent;
    KeyModifiers keyModifiers = KeyModifiers::command;
    MenuImage image;
    std::optional<std::string> toolTip;
    MenuItemState state = MenuItemState::none;
    // A history entry's clip id; the exclusion entry's bundle identifier.
    std::variant<std::monostate, ravix::Uuid, std::string> representedObject;

    static MenuEntry separator();
    static MenuEntry disabled(std::string title);

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// What the status button shows: the status icon alone, or the queue symbol and its count.
struct StatusButton {
    MenuImage image;
    std::string title;
    // The queue's count while the queue is on (the title shows it as text).
    std::optional<std::size_t> queueCount;
    friend bool operator==(const StatusButton&, const StatusButton&) = default;
};

namespace StatusMenu {

inline constexpr std::size_t menuPreviewLength = 48;
inline constexpr std::size_t queuePreviewLength = 40;
inline constexpr std::size_t queueLinesShown = 10;
inline constexpr double thumbnailSide = 16;
inline constexpr double appIconSide = 16;
// The program's own icon (app/ui/icons), drawn as a template that follows the panel's colours.
inline constexpr std::string_view statusIconName = "nimbra-status";
inline constexpr std::string_view queueSymbolName = "list.number";
inline constexpr std::string_view photoSymbolName = "photo";

// The frontmost application, when it is another process with a bundle identifier.
struct FrontmostApp {
    std::string bundleID;
    std::optional<std::string> name;
    std::optional<platform::Image> icon;
    bool isExcluded = false;
};

// Everything one rebuild reads.
struct Contents {
    std::string historyShortcutDisplay;
    std::vector<ravix::ClipItem> items;  // newest first
    // Each image clip's 16-point thumbnail; nothing when it has none.
    std::vector<std::optional<Thumbnail>> thumbnails;
    bool queueActive = false;
    std::vector<std::string> queuedTexts;  // oldest first
    std::string queueShortcutDisplay;
    bool suggestionsEnabled = true;
    bool isTrusted = true;
    std::optional<FrontmostApp> frontmostApp;
    bool launchAtLogin = false;
    bool updatesConfigured = false;
    // Why the cloud database turned the sync away, while it does.
    std::optional<platform::cloud::DatabaseRefusal> syncRefusal;
};

std::vector<MenuEntry> entries(const Contents& contents);

StatusButton button(bool queueActive, std::size_t queuedCount);

}  // namespace StatusMenu

}  // namespace nimbra
