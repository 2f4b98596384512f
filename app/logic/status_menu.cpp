#include "logic/status_menu.h"

#include "ravix/clip_kind.h"
#include "strings.h"

namespace nimbra {

MenuEntry MenuEntry::separator()
{
    MenuEntry entry;
    entry.isSeparator = true;
    return entry;
}

MenuEntry MenuEntry::disabled(std::string title)
{
    MenuEntry entry;
    entry.title = std::move(title);
    entry.enabled = false;
    return entry;
}

namespace StatusMenu {
namespace {

MenuEntry action(std::string title, MenuAction action)
{
    MenuEntry entry;
    entry.title = std::move(title);
    entry.action = action;
    return entry;
}

std::string concat(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return text;
}

MenuImage clipImage(const ravix::ClipItem& clip, const std::optional<Thumbnail>& thumbnail)
{
    if (clip.kind == ravix::ClipKind::image) {
        if (thumbnail)
            return MenuPicture{thumbnail->image, thumbnail->size};
        return MenuSymbol{std::string(photoSymbolName), std::string(strings::menuImageDescription)};
    }
    return MenuSymbol{std::string(ravix::ClipKinds::symbolName(clip.kind)),
                      std::string(ravix::ClipKinds::displayName(clip.kind))};
}

// Digits 1 to 9 pick the first nine clips, 0 every later one.
std::string keyForPosition(std::size_t position)
{
    return position < 9 ? std::to_string(position + 1) : "0";
}

std::string queuePreview(const std::string& text)
{
    // A temporary text clip: the preview depends on the text alone.
    ravix::ClipItem clip;
    clip.text = text;
    clip.kind = ravix::ClipKind::text;
    return clip.preview(queuePreviewLength);
}

void addHistory(std::vector<MenuEntry>& menu, const Contents& contents)
{
    if (contents.items.empty()) {
        menu.push_back(MenuEntry::disabled(std::string(strings::menuNoHistory)));
        return;
    }
    for (std::size_t i = 0; i < contents.items.size(); ++i) {
        const ravix::ClipItem& clip = contents.items[i];
        MenuEntry entry = action(clip.preview(menuPreviewLength), MenuAction::pasteFromMenu);
        entry.keyEquivalent = keyForPosition(i);
        entry.keyModifiers = KeyModifiers::bare;
        entry.representedObject = clip.id;
        entry.image = clipImage(clip, i < contents.thumbnails.size() ? contents.thumbnails[i] : std::nullopt);
        entry.toolTip = clip.toolTip();
        menu.push_back(std::move(entry));
    }
}

void addQueue(std::vector<MenuEntry>& menu, const Contents& contents)
{
    if (contents.queueActive) {
        menu.push_back(MenuEntry::disabled(concat({strings::menuQueueHeaderStart,
                                                   std::to_string(contents.queuedTexts.size()),
                                                   strings::menuQueueHeaderEnd})));
        for (std::size_t k = 0; k < contents.queuedTexts.size() && k < queueLinesShown; ++k)
            menu.push_back(MenuEntry::disabled(
                concat({"  ", std::to_string(k + 1), ". ", queuePreview(contents.queuedTexts[k])})));
    }
    MenuEntry toggle = action(concat({contents.queueActive ? strings::menuQueueStop : strings::menuQueueStart,
                                      contents.queueShortcutDisplay, strings::menuQueueShortcutEnd}),
                              MenuAction::togglePasteQueue);
    toggle.image = MenuSymbol{std::string(queueSymbolName), std::nullopt};
    menu.push_back(std::move(toggle));
}

void addExclusion(std::vector<MenuEntry>& menu, const FrontmostApp& app)
{
    const std::string name = app.name.value_or(app.bundleID);
    MenuEntry entry = action(concat({strings::menuExcludeAppStart, name,
                                     app.isExcluded ? strings::menuIncludeAppEnd : strings::menuExcludeAppEnd}),
                             MenuAction::toggleExcludeApp);
    entry.representedObject = app.bundleID;
    if (app.icon)
        entry.image = MenuPicture{*app.icon, {appIconSide, appIconSide}};
    menu.push_back(std::move(entry));
}

// First in the menu, where it is seen: the sync stays stopped until someone acts.
void addSyncRefusal(std::vector<MenuEntry>& menu, platform::cloud::DatabaseRefusal refusal)
{
    using platform::cloud::DatabaseRefusal;
    std::string_view title;
    std::string_view help = strings::syncRefusedAskAdministrator;
    switch (refusal) {
    case DatabaseRefusal::notSetUp: title = strings::syncRefusedNotSetUp; break;
    case DatabaseRefusal::privilegedRole:
        title = strings::syncRefusedPrivilegedRole;
        help = strings::syncRefusedUseOwnRole;
        break;
    case DatabaseRefusal::ownsTables: title = strings::syncRefusedOwnsTables; break;
    case DatabaseRefusal::unprotected: title = strings::syncRefusedUnprotected; break;
    }
    MenuEntry entry = MenuEntry::disabled(std::string(title));
    entry.toolTip = std::string(help);
    menu.push_back(std::move(entry));
    menu.push_back(MenuEntry::separator());
}

}  // namespace

std::vector<MenuEntry> entries(const Contents& contents)
{
    std::vector<MenuEntry> menu;
    if (contents.syncRefusal)
        addSyncRefusal(menu, *contents.syncRefusal);
    menu.push_back(MenuEntry::disabled(
        concat({strings::menuHistoryHeaderStart, contents.historyShortcutDisplay, strings::menuHistoryHeaderEnd})));
    addHistory(menu, contents);
    menu.push_back(MenuEntry::separator());

    addQueue(menu, contents);
    menu.push_back(MenuEntry::separator());

    MenuEntry suggestions = action(std::string(strings::menuSuggestions), MenuAction::toggleSuggestions);
    suggestions.state = contents.suggestionsEnabled ? MenuItemState::on : MenuItemState::off;
    menu.push_back(std::move(suggestions));
    if (!contents.isTrusted)
        menu.push_back(action(std::string(strings::menuAllowAccessibility), MenuAction::openAccessibility));
    if (contents.frontmostApp)
        addExclusion(menu, *contents.frontmostApp);
    MenuEntry launch = action(std::string(strings::menuLaunchAtLogin), MenuAction::toggleLaunchAtLogin);
    launch.state = contents.launchAtLogin ? MenuItemState::on : MenuItemState::off;
    menu.push_back(std::move(launch));
    menu.push_back(action(std::string(strings::menuClearHistory), MenuAction::clearHistory));
    menu.push_back(MenuEntry::separator());

    if (contents.updatesConfigured)
        menu.push_back(action(std::string(strings::menuCheckForUpdates), MenuAction::checkForUpdates));
    MenuEntry settings = action(std::string(strings::menuSettings), MenuAction::openSettings);
    settings.keyEquivalent = ",";
    menu.push_back(std::move(settings));
    MenuEntry quit = action(std::string(strings::menuQuit), MenuAction::terminate);
    quit.keyEquivalent = "q";
    menu.push_back(std::move(quit));
    return menu;
}

StatusButton button(bool queueActive, std::size_t queuedCount)
{
    if (!queueActive)
        return {MenuSymbol{std::string(statusIconName), std::string(strings::statusIconDescription)}, ""};
    return {MenuSymbol{std::string(queueSymbolName), std::string(strings::pasteQueueDescription)},
            " " + std::to_string(queuedCount), queuedCount};
}

}  // namespace StatusMenu

}  // namespace nimbra
