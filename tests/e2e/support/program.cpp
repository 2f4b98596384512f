#include "program.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QToolButton>

#include "ui/history_panel.h"
#include "ui/suggestion_panel.h"

#include "logic/app_settings.h"
#include "logic/exclusion_store.h"
#include "logic/paste_actions.h"
#include "ravix/cloud_identity.h"

namespace nimbra::e2e {

Program::Program(platform::sim::SimDesktop& desktop, Options options) : desktop_(desktop)
{
    desktop.setTrusted(options.trusted);
    views_ = std::make_unique<QtAppViews>(
        QtAppViews::Facilities{desktop.scheduler(), desktop.screens(), desktop.workspace(), desktop.localKeyMonitor(),
                               desktop.sound(), imageCoder_},
        [this](AppViews::StatusItemHandlers handlers) {
            auto item = std::make_unique<RecordingStatusItem>(std::move(handlers));
            statusItem_ = item.get();
            return item;
        });
    delegate_ = std::make_unique<AppDelegate>(AppEnvironment{
        .scheduler = desktop.scheduler(),
        .pasteboard = desktop.pasteboard(),
        .workspace = desktop.workspace(),
        .accessibility = desktop.accessibility(),
        .keyEvents = desktop.keyEvents(),
        .hotKeys = desktop.hotKeys(),
        .localKeyMonitor = desktop.localKeyMonitor(),
        .screens = desktop.screens(),
        .sound = desktop.sound(),
        .bundleInfo = desktop.bundleInfo(),
        .updater = &desktop.updater(),
        .imageCoder = imageCoder_,
        .views = *views_,
        .dataHome = options.dataHome,
        .makeCloudSync = [cloudFolder = options.cloudFolder](ravix::HistoryStore& store, platform::Scheduler& scheduler) {
            auto container = ravix::CloudIdentity::container(scheduler, platform::cloud::CloudConfiguration{cloudFolder});
            return std::make_unique<ravix::CloudSync>(store, scheduler, std::move(container));
        },
    });
}

Program::~Program()
{
    delegate_.reset();
    didWritePasteboard = nullptr;
}

std::vector<MenuEntry> Program::openMenu()
{
    statusItem_->handlers.menuNeedsUpdate();
    return statusItem_->menu;
}

std::vector<std::string> Program::menuTitles()
{
    std::vector<std::string> titles;
    for (const MenuEntry& entry : openMenu())
        titles.push_back(entry.isSeparator ? "---" : entry.title);
    return titles;
}

void Program::choose(std::string_view titleStart)
{
    for (const MenuEntry& entry : openMenu()) {
        if (!entry.isSeparator && entry.enabled && std::string_view(entry.title).starts_with(titleStart)) {
            statusItem_->handlers.perform(entry);
            return;
        }
    }
    ADD_FAILURE() << "no menu entry begins with " << titleStart;
}

std::vector<std::string> Program::historyTexts()
{
    std::vector<std::string> texts;
    for (const ravix::ClipItem& clip : delegate().store().items())
        texts.push_back(clip.text);
    return texts;
}

std::vector<std::string> shownSuggestions()
{
    std::vector<std::string> texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* strip = qobject_cast<NonKeyPanel*>(window);
        if (!strip || !strip->isVisible())
            continue;
        for (auto* capsule : strip->findChildren<SuggestionCapsule*>())
            texts.push_back(capsule->text().toStdString());
    }
    return texts;
}

void closeStrip()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* strip = qobject_cast<NonKeyPanel*>(window); strip && strip->isVisible())
            for (auto* view : strip->findChildren<SuggestionView*>())
                view->closeButton()->click();
}

int settingsWindowsShown()
{
    int shown = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !qobject_cast<KeyablePanel*>(window) && !qobject_cast<NonKeyPanel*>(window))
            ++shown;
    return shown;
}

bool historyPanelIsShown()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<KeyablePanel*>(window) && window->isVisible())
            return true;
    return false;
}

SharedSettings::SharedSettings(platform::sim::SimDesktop& desktop, std::filesystem::path file)
    : defaults_(std::make_shared<platform::files::PlistUserDefaults>(std::move(file)))
{
    AppSettings::provideShared([defaults = defaults_, &desktop] {
        return std::make_unique<AppSettings>(defaults, desktop.loginItems());
    });
    ExclusionStore::provideShared([defaults = defaults_] { return std::make_unique<ExclusionStore>(defaults); });
}

SharedSettings::~SharedSettings()
{
    AppSettings::resetSharedForTesting();
    ExclusionStore::resetSharedForTesting();
}

void copyText(platform::sim::SimDesktop& desktop, const Editor& editor, std::string_view text)
{
    desktop.click(editor.field);
    desktop.typeText(text);
    desktop.pressKey(platform::KeyCodes::a, platform::EventFlags::command);
    desktop.pressKey(platform::KeyCodes::c, platform::EventFlags::command);
}

}  // namespace nimbra::e2e
