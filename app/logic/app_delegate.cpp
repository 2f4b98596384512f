#include "logic/app_delegate.h"

#include <algorithm>

#include "logic/updater.h"
#include "platform/log.h"
#include "ravix/suggestion_engine.h"
#include "ravix/text.h"
#include "strings.h"

namespace nimbra {

AppDelegate::AppDelegate(AppEnvironment environment)
    : env_(std::move(environment)),
      settings_(env_.defaults, env_.loginItems),
      exclusions_(env_.defaults),
      hotKeyRegistry_(env_.hotKeys),
      store_(ravix::HistoryStore::makeDefault(env_.dataHome, [&scheduler = env_.scheduler] { return scheduler.now(); })),
      focusWatcher_(env_.accessibility, env_.workspace, env_.scheduler),
      keyInterceptor_(env_.keyEvents),
      menuThumbnails_(env_.imageCoder, env_.scheduler, StatusMenu::thumbnailSide),
      settingsWindow_(env_.views.makeSettingsWindow(settings_, exclusions_))
{
}

AppDelegate::~AppDelegate()
{
    // A history the disk had no room for gets a last try before it goes with the program.
    store_->retrySave();
}

template <typename... Args>
std::function<void(Args...)> AppDelegate::weakly(void (AppDelegate::*member)(Args...))
{
    return [weak = guard_.watch(this), member](Args... args) {
        if (auto self = weak.lock())
            ((*self).*member)(args...);
    };
}

ClipboardMonitor& AppDelegate::monitor()
{
    if (!monitor_)
        monitor_ = std::make_unique<ClipboardMonitor>(
            *store_, ClipboardMonitor::Facilities{env_.pasteboard, env_.workspace, env_.scheduler, env_.imageCoder,
                                                  exclusions_});
    return *monitor_;
}

PasteFacilities AppDelegate::pasteFacilities()
{
    return {env_.pasteboard, env_.workspace, env_.keyEvents, env_.scheduler, env_.sound, env_.imageCoder,
            [weak = guard_.watch(this)] {
                if (auto self = weak.lock())
                    self->markOwnPasteboardWrite();
            }};
}

// --- launch ------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    // A tray program has no window of its own to put in the task bar, so there is no
    // activation policy to set here.
    // Classifying a copied text needs a transform whose rules take tens of milliseconds to
    // build: built now, away from the main thread, so the first copy does not wait for it.
    env_.scheduler.runInBackground([] { ravix::text::prepareFullwidthToHalfwidth(); }, [] {});
    monitor().start();

    cloudSync_ = env_.makeCloudSync(*store_, env_.scheduler);
    cloudSync_->onStatusChange = weakly(&AppDelegate::syncStatusChanged);
    cloudSync_->start(syncInterval);

    if (env_.updater && Updater::isConfigured(env_.bundleInfo)) {
        updaterController_ = env_.updater;
        updaterController_->startUpdater();
    }

    historyPanel_ = env_.views.makeHistoryPanel(store_, weakly(&AppDelegate::historyPanelPicked));
    suggestionPanel_ = env_.views.makeSuggestionPanel(weakly(&AppDelegate::suggestionPicked),
                                                      weakly(&AppDelegate::suggestionClosed));
    menuThumbnails_.onReady = [weak = guard_.watch(this)] {
        if (auto self = weak.lock())
            self->menuContentChanged();
    };
    setupStatusItem();

    store_->onChange = weakly(&AppDelegate::storeChanged);
    exclusions_.onChange = weakly(&AppDelegate::exclusionsChanged);
    registerHotKeys();
    settings_.onShortcutsChange = [weak = guard_.watch(this)] {
        if (auto self = weak.lock()) {
            self->registerHotKeys();
            self->menuContentChanged();
        }
    };
    settings_.onChange = weakly(&AppDelegate::settingsChanged);
    monitor().willAddImage = [weak = guard_.watch(this)](const std::string& hash, platform::Size size,
                                                                        const platform::Image& preview) {
        if (auto self = weak.lock()) {
            self->menuThumbnails_.keep(hash, size, preview);
            if (self->historyPanel_)
                self->historyPanel_->keepThumbnail(hash, preview);
        }
    };
    monitor().onNewText = [weak = guard_.watch(this)](const std::string& text) {
        if (auto self = weak.lock())
            newTextCopied(self->pasteQueue_, text);
    };
    pasteQueue_.onChange = [weak = guard_.watch(this)] {
        if (auto self = weak.lock()) {
            self->updateStatusButton();
            self->menuContentChanged();
        }
    };
    keyInterceptor_.willPaste = [weak = guard_.watch(this)] {
        if (auto self = weak.lock())
            willPaste(self->pasteQueue_, self->monitor());
    };
    keyInterceptor_.pasteKeystrokeFlags = [weak = guard_.watch(this)] {
        auto self = weak.lock();
        return self ? pasteKeystrokeFlags(self->env_.workspace.frontmostApplication()) : platform::EventFlags::command;
    };
    focusWatcher_.onChange = weakly(&AppDelegate::focusChanged);
    keyInterceptor_.shouldInterceptTab = [weak = guard_.watch(this)] {
        auto self = weak.lock();
        return self && self->shouldInterceptTab();
    };
    keyInterceptor_.onTab = weakly(&AppDelegate::acceptSuggestion);

    if (env_.accessibility.isProcessTrusted()) {
        focusWatcher_.start();
        (void)keyInterceptor_.start();
        return;
    }
    (void)env_.accessibility.isProcessTrusted(platform::TrustPrompt::show);
    // A service that announces the grant needs no look every two seconds while nothing happens.
    trustObservation_ = env_.accessibility.observeTrustChanges(weakly(&AppDelegate::trustMayHaveChanged));
    if (!trustObservation_)
        permissionTimer_ =
            env_.scheduler.scheduleRepeating(permissionPollInterval, weakly(&AppDelegate::trustMayHaveChanged));
}

void AppDelegate::trustMayHaveChanged()
{
    if (!permissionTimer_ && !trustObservation_)
        return;
    if (!env_.accessibility.isProcessTrusted())
        return;
    // Once trusted, nothing looks again: the watchers run for the life of the program.
    if (permissionTimer_) {
        permissionTimer_->invalidate();
        permissionTimer_.reset();
    }
    trustObservation_.reset();
    focusWatcher_.start();
    (void)keyInterceptor_.start();
    menuContentChanged();
}

void AppDelegate::storeChanged()
{
    menuContentChanged();
    // Pictures of clips that came from elsewhere are decoded now, away from the main thread,
    // so that opening the menu does not wait for them.
    for (const ravix::ClipItem& clip : store_->items())
        if (clip.isImage())
            (void)menuThumbnails_.thumbnail(*store_, clip, ThumbnailCache::Decoding::inBackground);
    if (historyPanel_)
        historyPanel_->historyChanged();
    // What could not be written is not dropped: it is written again until it goes through.
    if (store_->hasUnsavedChanges() && !saveRetry_)
        saveRetry_ = env_.scheduler.scheduleAfter(saveRetryInterval, weakly(&AppDelegate::retrySave));
}

void AppDelegate::retrySave()
{
    saveRetry_.reset();
    store_->retrySave();
    if (store_->hasUnsavedChanges())
        saveRetry_ = env_.scheduler.scheduleAfter(saveRetryInterval, weakly(&AppDelegate::retrySave));
}

// A database that refuses the sync (not set up, or open to other users) needs its
// administrator: the menu says so until a sync goes through.
void AppDelegate::syncStatusChanged()
{
    const auto refusal = cloudSync_->refusal();
    if (refusal == syncRefusal_)
        return;
    syncRefusal_ = refusal;
    if (refusal)
        platform::warn("nimbra.sync", "the cloud sync is stopped: " + cloudSync_->lastError().value_or(""));
    else
        platform::log("nimbra.sync", "the cloud sync goes again");
    menuContentChanged();
}

void AppDelegate::exclusionsChanged()
{
    menuContentChanged();
    if (currentField_)
        handleField(currentField_);
}

void AppDelegate::settingsChanged()
{
    if (!settings_.suggestionsEnabled())
        hideSuggestions();
    menuContentChanged();
}

void AppDelegate::focusChanged(const std::optional<FieldContext>& field)
{
    handleField(field);
}

void AppDelegate::markOwnPasteboardWrite()
{
    nimbra::markOwnPasteboardWrite(monitor());
}

// --- shortcuts ---------------------------------------------------------------------------

void AppDelegate::registerHotKeys()
{
    // Releasing the old ones unregisters them before the new ones take their combinations.
    hotKeys_.clear();
    if (settings_.isRecordingShortcut())
        return;
    const auto add = [this](const Shortcut& shortcut, std::function<void()> handler) {
        hotKeys_.push_back(std::make_unique<HotKey>(hotKeyRegistry_, shortcut.keyCode, shortcut.modifiers, std::move(handler)));
    };
    add(settings_.queueShortcut(), weakly(&AppDelegate::queueHotKeyPressed));
    add(settings_.historyShortcut(), weakly(&AppDelegate::historyHotKeyPressed));
    add(settings_.acceptShortcut(), weakly(&AppDelegate::acceptSuggestion));
}

void AppDelegate::queueHotKeyPressed()
{
    togglePasteQueue();
}

void AppDelegate::historyHotKeyPressed()
{
    std::optional<ravix::ClipKind> recommended;
    if (currentField_ && currentField_->target)
        recommended = currentField_->target->kind;
    if (historyPanel_->isVisible())
        historyPanel_->hide();
    else
        historyPanel_->show(recommended);
}

void AppDelegate::historyPanelPicked(const ravix::ClipItem& clip, const std::optional<platform::RunningApplication>& app)
{
    pasteClip(pasteFacilities(), clip, *store_, app);
}

// --- the status item and its menu ---------------------------------------------------------

void AppDelegate::setupStatusItem()
{
    statusItem_ = env_.views.makeStatusItem({weakly(&AppDelegate::menuNeedsUpdate),
                                             [weak = guard_.watch(this)](const MenuEntry& entry) {
                                                 if (auto self = weak.lock())
                                                     self->perform(entry);
                                             }});
    statusItem_->setButton(StatusMenu::button(false, 0));
    rebuildMenu(ThumbnailCache::Decoding::inBackground);
}

void AppDelegate::updateStatusButton()
{
    if (statusItem_)
        statusItem_->setButton(StatusMenu::button(pasteQueue_.isActive(), pasteQueue_.items().size()));
}

StatusMenu::Contents AppDelegate::menuContents(ThumbnailCache::Decoding decoding)
{
    StatusMenu::Contents contents;
    contents.historyShortcutDisplay = settings_.historyShortcut().display;
    contents.items = store_->items();
    for (const ravix::ClipItem& clip : contents.items)
        contents.thumbnails.push_back(clip.isImage() ? menuThumbnails_.thumbnail(*store_, clip, decoding) : std::nullopt);
    contents.queueActive = pasteQueue_.isActive();
    contents.queuedTexts = pasteQueue_.items();
    contents.queueShortcutDisplay = settings_.queueShortcut().display;
    contents.suggestionsEnabled = settings_.suggestionsEnabled();
    contents.isTrusted = env_.accessibility.isProcessTrusted();
    if (auto app = env_.workspace.frontmostApplication();
        app && app->processIdentifier != env_.workspace.ownProcessIdentifier() && app->bundleIdentifier) {
        contents.frontmostApp = StatusMenu::FrontmostApp{*app->bundleIdentifier, app->localizedName, app->icon,
                                                         exclusions_.contains(*app->bundleIdentifier)};
    }
    // The login item can be switched in the system settings behind the program's back.
    settings_.refreshLaunchAtLogin();
    contents.launchAtLogin = settings_.launchAtLogin();
    contents.updatesConfigured = updaterController_ != nullptr;
    contents.syncRefusal = syncRefusal_;
    return contents;
}

void AppDelegate::menuContentChanged()
{
    // Built only when it is about to show: a copy costs no menu, and the opening reads the
    // trust, the frontmost application and the login item afresh anyway.
    menuIsStale_ = true;
}

void AppDelegate::menuNeedsUpdate()
{
    // Where a pick from the menu is to be pasted: the window the user was in as the menu
    // opened, unless that is one of the program's own.
    menuTarget_ = env_.workspace.frontmostApplication();
    if (menuTarget_ && menuTarget_->processIdentifier == env_.workspace.ownProcessIdentifier())
        menuTarget_.reset();
    rebuildMenu(ThumbnailCache::Decoding::now);
}

void AppDelegate::rebuildMenu(ThumbnailCache::Decoding decoding)
{
    menuIsStale_ = false;
    statusMenu_ = StatusMenu::entries(menuContents(decoding));
    if (statusItem_)
        statusItem_->setMenu(statusMenu_);
}

void AppDelegate::perform(const MenuEntry& entry)
{
    switch (entry.action) {
    case MenuAction::none: return;
    case MenuAction::pasteFromMenu: return pasteFromMenu(entry);
    case MenuAction::togglePasteQueue: return togglePasteQueue();
    case MenuAction::toggleSuggestions: return toggleSuggestions();
    case MenuAction::openAccessibility: return openAccessibility();
    case MenuAction::toggleExcludeApp: return toggleExcludeApp(entry);
    case MenuAction::toggleLaunchAtLogin: return toggleLaunchAtLogin();
    case MenuAction::clearHistory: return clearHistory();
    case MenuAction::checkForUpdates: return checkForUpdates();
    case MenuAction::openSettings: return openSettings();
    case MenuAction::terminate: return env_.views.terminate();
    }
}

void AppDelegate::pasteFromMenu(const MenuEntry& entry)
{
    const auto* id = std::get_if<ravix::Uuid>(&entry.representedObject);
    if (!id)
        return;
    const auto& items = store_->items();
    const auto clip = std::find_if(items.begin(), items.end(), [id](const ravix::ClipItem& c) { return c.id == *id; });
    if (clip == items.end())
        return;
    // The application the user works in is still in front: opening the menu does not
    // activate the program. Where the desktop's menu took the focus away after all (a panel
    // that became active, say), the window the user was in gets it back. The clip is
    // copied, since pasting may move it in the store.
    const ravix::ClipItem chosen = *clip;
    std::optional<platform::RunningApplication> target;
    const auto front = env_.workspace.frontmostApplication();
    if (menuTarget_ && !(front && front->isSameApplication(*menuTarget_) && front->window == menuTarget_->window))
        target = menuTarget_;
    pasteClip(pasteFacilities(), chosen, *store_, target);
}

void AppDelegate::togglePasteQueue()
{
    if (pasteQueue_.isActive())
        pasteQueue_.stop();
    else
        pasteQueue_.start();
}

void AppDelegate::toggleSuggestions()
{
    settings_.setSuggestionsEnabled(!settings_.suggestionsEnabled());
}

void AppDelegate::openAccessibility()
{
    (void)env_.workspace.openURL(accessibilitySettingsURL);
}

void AppDelegate::toggleExcludeApp(const MenuEntry& entry)
{
    const auto* bundleID = std::get_if<std::string>(&entry.representedObject);
    if (!bundleID)
        return;
    // Copied: the change callback rebuilds the menu that holds the entry.
    const std::string id = *bundleID;
    if (exclusions_.contains(id))
        exclusions_.remove(id);
    else
        exclusions_.add(id);
}

void AppDelegate::toggleLaunchAtLogin()
{
    settings_.setLaunchAtLogin(!settings_.launchAtLogin());
    if (const auto& error = settings_.launchAtLoginError())
        env_.views.runAlert(strings::launchAtLoginAlertTitle, *error);
}

void AppDelegate::clearHistory()
{
    store_->clear();
    hideSuggestions();
}

void AppDelegate::checkForUpdates()
{
    if (updaterController_)
        updaterController_->checkForUpdates();
}

void AppDelegate::openSettings()
{
    settingsWindow_->show();
}

// --- the suggestion flow -----------------------------------------------------------------

void AppDelegate::handleField(const std::optional<FieldContext>& reported)
{
    // Copied first: the report may be currentField_ itself.
    const std::optional<FieldContext> field = reported;
    if (dismissedElement_ && field && !(field->element == *dismissedElement_))
        dismissedElement_.reset();
    currentField_ = field;

    const bool offered = settings_.suggestionsEnabled() && field && field->isEmpty && field->target &&
                         !(field->bundleID && exclusions_.contains(*field->bundleID)) &&
                         !(dismissedElement_ && field->element == *dismissedElement_);
    if (!offered) {
        hideSuggestions();
        return;
    }
    auto clips = ravix::SuggestionEngine::suggestions(store_->items(), *field->target, field->bundleID, suggestionLimit);
    if (clips.empty()) {
        hideSuggestions();
        return;
    }
    suggestionPanel_->show(std::move(clips), field->target->kind, field->frameAX);
    keyInterceptor_.setListensForTab(true);
}

void AppDelegate::hideSuggestions()
{
    suggestionPanel_->hide();
    // A bare Tab goes straight to the application again. After the strip's own time-out the
    // interceptor still asks, and the Tab test lets the key pass.
    keyInterceptor_.setListensForTab(false);
}

void AppDelegate::suggestionPicked(const ravix::ClipItem& clip)
{
    const std::string text = clip.text;
    hideSuggestions();
    pasteText(pasteFacilities(), text, std::nullopt);
}

void AppDelegate::suggestionClosed()
{
    dismissedElement_.reset();
    if (currentField_)
        dismissedElement_ = currentField_->element;
    hideSuggestions();
}

void AppDelegate::acceptSuggestion()
{
    const auto top = suggestionPanel_->topVisibleSuggestion();
    if (!top)
        return;
    hideSuggestions();
    pasteText(pasteFacilities(), top->text, std::nullopt);
}

bool AppDelegate::shouldInterceptTab() const
{
    return settings_.suggestionsEnabled() && suggestionPanel_ && suggestionPanel_->topVisibleSuggestion().has_value();
}

}  // namespace nimbra
