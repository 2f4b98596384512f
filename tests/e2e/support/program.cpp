#include "program.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QToolButton>

#include "ui/history_panel.h"
#include "ui/suggestion_panel.h"

#include "logic/app_environment.h"
#include "logic/cloud_start.h"

namespace nimbra::e2e {

Program::Program(platform::sim::SimDesktop& desktop, Options options) : desktop_(desktop)
{
    desktop.setTrusted(options.trusted);
    views_ = std::make_unique<QtAppViews>(desktop, imageCoder_, [this](AppViews::StatusItemHandlers handlers) {
        auto item = std::make_unique<RecordingStatusItem>(std::move(handlers));
        statusItem_ = item.get();
        return item;
    });
    const auto settingsFile = options.settingsFile.empty() ? options.dataHome / "settings.plist" : options.settingsFile;
    delegate_ = std::make_unique<AppDelegate>(makeAppEnvironment(
        desktop, {
                     .imageCoder = imageCoder_,
                     .views = *views_,
                     .dataHome = options.dataHome,
                     .makeCloudSync = CloudStart::syncOver(platform::cloud::CloudConfiguration{options.cloudFolder}),
                     .defaults = std::make_shared<platform::files::PlistUserDefaults>(settingsFile),
                 }));
}

Program::~Program()
{
    quit(desktop_, delegate_);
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

void copyText(platform::sim::SimDesktop& desktop, const Editor& editor, std::string_view text)
{
    desktop.click(editor.field);
    desktop.typeText(text);
    desktop.pressKey(platform::KeyCodes::a, platform::EventFlags::command);
    desktop.pressKey(platform::KeyCodes::c, platform::EventFlags::command);
}

}  // namespace nimbra::e2e
