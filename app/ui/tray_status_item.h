#pragma once

// The delegate's status item drawn by the desktop's tray: the menu's entries with their
// symbols (the program's own icons, drawn in the menu's text colour) and pictures, and the
// paste queue's count, which goes to the icon's badge and the tool tip since a tray icon has
// no title. Main thread only; needs a QApplication.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logic/app_views.h"
#include "ui/status_tray.h"

namespace nimbra {

class TrayStatusItem final : public StatusItem {
public:
    explicit TrayStatusItem(AppViews::StatusItemHandlers handlers);
    // The views' way of making the status item on a desktop with a tray.
    static std::unique_ptr<StatusItem> make(AppViews::StatusItemHandlers handlers);

    void setMenu(const std::vector<MenuEntry>& entries) override;
    void setButton(const StatusButton& button) override;

    StatusTray& trayForTesting() { return tray_; }

private:
    TrayEntry trayEntry(const MenuEntry& entry);
    const std::optional<platform::Image>& symbol(const std::string& name);

    AppViews::StatusItemHandlers handlers_;
    // Each symbol drawn once: the menu is built again every time it opens.
    std::map<std::string, std::optional<platform::Image>> symbols_;
    StatusTray tray_;
};

}  // namespace nimbra
