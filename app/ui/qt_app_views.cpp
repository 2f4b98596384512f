#include "ui/qt_app_views.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "logic/app_settings.h"
#include "logic/exclusion_store.h"
#include "platform/desktop.h"
#include "strings.h"
#include "ui/history_panel.h"
#include "ui/settings_window.h"
#include "ui/suggestion_panel.h"

namespace nimbra {
namespace {

class SuggestionPanelView final : public SuggestionPanel {
public:
    template <typename... Args>
    explicit SuggestionPanelView(Args&&... args) : controller_(std::forward<Args>(args)...) {}

    void show(std::vector<ravix::ClipItem> items, ravix::ClipKind kind, std::optional<platform::Rect> frameAX) override
    {
        controller_.show(std::move(items), kind, frameAX);
    }
    void hide() override { controller_.hide(); }
    std::optional<ravix::ClipItem> topVisibleSuggestion() const override { return controller_.topVisibleSuggestion(); }

private:
    SuggestionPanelController controller_;
};

class HistoryPanelView final : public HistoryPanel {
public:
    template <typename... Args>
    explicit HistoryPanelView(Args&&... args) : controller_(std::forward<Args>(args)...) {}

    void show(std::optional<ravix::ClipKind> recommended) override { controller_.show(recommended); }
    void hide() override { controller_.hide(); }
    bool isVisible() const override { return controller_.isVisible(); }
    void historyChanged() override { controller_.prefetchThumbnails(); }
    void keepThumbnail(const std::string& hash, const platform::Image& image) override
    {
        controller_.keepThumbnail(hash, image);
    }

private:
    HistoryPanelController controller_;
};

class SettingsWindowView final : public SettingsWindow {
public:
    template <typename... Args>
    explicit SettingsWindowView(Args&&... args) : controller_(std::forward<Args>(args)...) {}

    void show() override { controller_.show(); }

private:
    SettingsWindowController controller_;
};

QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

QtAppViews::QtAppViews(Facilities facilities, StatusItemFactory makeStatusItem)
    : facilities_(facilities), makeStatusItem_(std::move(makeStatusItem))
{
}

QtAppViews::QtAppViews(platform::Desktop& desktop, const platform::ImageCoder& imageCoder,
                       StatusItemFactory makeStatusItem)
    : QtAppViews(Facilities{desktop.scheduler(), desktop.screens(), desktop.workspace(), desktop.localKeyMonitor(),
                            desktop.sound(), imageCoder},
                 std::move(makeStatusItem))
{
}

std::unique_ptr<SettingsWindow> QtAppViews::makeSettingsWindow(AppSettings& settings, ExclusionStore& exclusions)
{
    return std::make_unique<SettingsWindowView>(
        settings, exclusions,
        SettingsWindowController::Facilities{facilities_.workspace, facilities_.screens, facilities_.localKeyMonitor,
                                             facilities_.sound});
}

std::unique_ptr<HistoryPanel> QtAppViews::makeHistoryPanel(std::shared_ptr<ravix::HistoryStore> store, HistoryPick onPick)
{
    return std::make_unique<HistoryPanelView>(
        std::move(store),
        HistoryPanelController::Facilities{facilities_.workspace, facilities_.screens, facilities_.localKeyMonitor,
                                           facilities_.scheduler, facilities_.imageCoder},
        std::move(onPick));
}

std::unique_ptr<SuggestionPanel> QtAppViews::makeSuggestionPanel(SuggestionPick onPick, std::function<void()> onClose)
{
    return std::make_unique<SuggestionPanelView>(facilities_.scheduler, facilities_.screens, std::move(onPick),
                                                 std::move(onClose));
}

std::unique_ptr<StatusItem> QtAppViews::makeStatusItem(StatusItemHandlers handlers)
{
    return makeStatusItem_(std::move(handlers));
}

void QtAppViews::runAlert(std::string_view message, std::string_view informativeText)
{
    QMessageBox alert;
    alert.setWindowTitle(qt(strings::applicationName));
    alert.setText(qt(message));
    alert.setInformativeText(qt(informativeText));
    alert.setStandardButtons(QMessageBox::Ok);
    alert.activateWindow();
    alert.exec();
}

void QtAppViews::terminate()
{
    QApplication::quit();
}

}  // namespace nimbra
