#pragma once

// The views the delegate drives, as the logic sees them: the two panels, the settings window,
// the status item, the launch-at-login alert and quitting. The toolkit's views (app/ui)
// stand behind these; start-up hands the delegate an AppViews that makes them. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logic/status_menu.h"
#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/running_application.h"
#include "ravix/clip_item.h"
#include "ravix/clip_kind.h"

namespace ravix {
class HistoryStore;
}

namespace nimbra {

class AppSettings;
class ExclusionStore;

// The strip of suggestions under a field.
class SuggestionPanel {
public:
    virtual ~SuggestionPanel() = default;
    // frameAX in accessibility coordinates; absent when the field has no usable frame.
    virtual void show(std::vector<ravix::ClipItem> items, ravix::ClipKind kind, std::optional<platform::Rect> frameAX) = 0;
    virtual void hide() = 0;
    // The first clip while the strip is on screen.
    virtual std::optional<ravix::ClipItem> topVisibleSuggestion() const = 0;
};

// The keyboard-driven history panel.
class HistoryPanel {
public:
    virtual ~HistoryPanel() = default;
    virtual void show(std::optional<ravix::ClipKind> recommended) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // The history changed: a view may get ready to draw it (decode pictures ahead), so the
    // next opening is quick. What it shows is still taken at the opening.
    virtual void historyChanged() {}
    // A copy of an image about to be added (no smaller than any picture drawn of it), for
    // its picture by the image's digest, so its file need not be decoded again.
    virtual void keepThumbnail(const std::string& /*hash*/, const platform::Image& /*image*/) {}
};

class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;
    virtual void show() = 0;
};

// The icon in the tray with its menu: it only draws what it is given and hands back the
// entry the user chose.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void setMenu(const std::vector<MenuEntry>& entries) = 0;
    virtual void setButton(const StatusButton& button) = 0;
};

class AppViews {
public:
    using HistoryPick = std::function<void(const ravix::ClipItem&, const std::optional<platform::RunningApplication>&)>;
    using SuggestionPick = std::function<void(const ravix::ClipItem&)>;

    struct StatusItemHandlers {
        std::function<void()> menuNeedsUpdate;            // just before the menu opens
        std::function<void(const MenuEntry&)> perform;     // the entry the user chose
    };

    virtual ~AppViews() = default;

    // Over the delegate's settings and exclusion list, which outlive the window.
    virtual std::unique_ptr<SettingsWindow> makeSettingsWindow(AppSettings& settings, ExclusionStore& exclusions) = 0;
    virtual std::unique_ptr<HistoryPanel> makeHistoryPanel(std::shared_ptr<ravix::HistoryStore> store,
                                                           HistoryPick onPick) = 0;
    virtual std::unique_ptr<SuggestionPanel> makeSuggestionPanel(SuggestionPick onPick, std::function<void()> onClose) = 0;
    virtual std::unique_ptr<StatusItem> makeStatusItem(StatusItemHandlers handlers) = 0;

    // A modal alert with one button that closes it.
    virtual void runAlert(std::string_view message, std::string_view informativeText) = 0;
    // Ends the program (the menu's quit entry).
    virtual void terminate() = 0;
};

}  // namespace nimbra
