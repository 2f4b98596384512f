#pragma once

// The toolkit's views behind the delegate's AppViews: the suggestion strip, the history
// panel, the settings window and the launch-at-login alert as Qt Widgets. The status item is
// the desktop's own (a tray icon on the real desktop), so start-up passes in how to make it.
// Main thread only; needs a QApplication.

#include <functional>
#include <memory>

#include "logic/app_views.h"
#include "platform/image_coder.h"

namespace platform {
class Desktop;
class LocalKeyMonitor;
class Scheduler;
class Screens;
class Sound;
class Workspace;
}  // namespace platform

namespace nimbra {

class QtAppViews final : public AppViews {
public:
    using StatusItemFactory = std::function<std::unique_ptr<StatusItem>(StatusItemHandlers)>;

    struct Facilities {
        platform::Scheduler& scheduler;
        const platform::Screens& screens;
        const platform::Workspace& workspace;
        platform::LocalKeyMonitor& localKeyMonitor;
        platform::Sound& sound;
        const platform::ImageCoder& imageCoder;
    };

    QtAppViews(Facilities facilities, StatusItemFactory makeStatusItem);
    // Over the desktop's facilities.
    QtAppViews(platform::Desktop& desktop, const platform::ImageCoder& imageCoder, StatusItemFactory makeStatusItem);

    std::unique_ptr<SettingsWindow> makeSettingsWindow(AppSettings& settings, ExclusionStore& exclusions) override;
    std::unique_ptr<HistoryPanel> makeHistoryPanel(std::shared_ptr<ravix::HistoryStore> store, HistoryPick onPick) override;
    std::unique_ptr<SuggestionPanel> makeSuggestionPanel(SuggestionPick onPick, std::function<void()> onClose) override;
    std::unique_ptr<StatusItem> makeStatusItem(StatusItemHandlers handlers) override;
    void runAlert(std::string_view message, std::string_view informativeText) override;
    void terminate() override;

private:
    Facilities facilities_;
    StatusItemFactory makeStatusItem_;
};

}  // namespace nimbra
