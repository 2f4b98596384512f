#pragma once

// The program's icon in the desktop's tray (a StatusNotifierItem where the desktop hosts
// one, else the X11 system tray) with its menu. The tray only draws: the caller hands it
// the menu's entries, rebuilt whenever they change, and the paste queue's count, which
// the icon shows as a badge and the tool tip as text, since a tray item has no title.
// Main thread only; needs a QApplication.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

class QMenu;

namespace nimbra {

struct TrayEntry {
    enum class Kind { item, separator };

    Kind kind = Kind::item;
    // Shown as it is: an "&" or "_" is a character like any other, never an access key.
    std::string title;
    bool enabled = true;
    // A check mark: absent for entries that are no switch.
    std::optional<bool> checked;
    // A key that picks the entry while the menu is open ("1", "0"), or a shortcut shown
    // beside it ("Ctrl+,"); empty for none.
    std::string key;
    std::optional<platform::Image> image;
    // A symbol: the image's shape drawn in the menu's text colour, as the menu's own texts are.
    bool imageIsTemplate = false;
    // Plain text, also where it looks like markup.
    std::string toolTip;
    std::function<void()> onTrigger;

    static TrayEntry separator() { return TrayEntry{.kind = Kind::separator}; }
};

class StatusTray final {
public:
    StatusTray();
    ~StatusTray();
    StatusTray(const StatusTray&) = delete;
    StatusTray& operator=(const StatusTray&) = delete;

    // Whether the desktop has a tray to show the icon in.
    static bool isAvailable();

    // Runs just before the menu opens, so the owner can hand it fresh entries.
    std::function<void()> onMenuAboutToShow;

    void setEntries(std::vector<TrayEntry> entries);
    // queueCount: the number of queued texts while the queue is on, absent while it is off.
    void setStatus(std::optional<std::size_t> queueCount, const std::string& toolTip);

    void show();
    void hide();

    // The menu as drawn now, and opening it at a point of the screen (top-left
    // coordinates), for the desktop tests' screenshots. The toolkit's menu is handed out so
    // that tests can look at what it holds.
    std::vector<std::string> menuTitlesForTesting() const;
    QMenu* menuForTesting() const;
    void popUpMenuForTesting(int x, int y);
    void triggerForTesting(std::size_t index);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nimbra
