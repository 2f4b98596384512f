#include "logic/app_settings.h"

#include <utility>

#include "strings.h"

namespace nimbra {

namespace {

SharedInstance<AppSettings>& sharedSettings()
{
    static SharedInstance<AppSettings> instance;
    return instance;
}

std::string_view keyOf(ShortcutRole role)
{
    switch (role) {
    case ShortcutRole::history:
        return historyShortcutKey;
    case ShortcutRole::accept:
        return acceptShortcutKey;
    case ShortcutRole::queue:
        return queueShortcutKey;
    }
    return historyShortcutKey;
}

}  // namespace

AppSettings::AppSettings(std::shared_ptr<platform::UserDefaults> defaults, platform::LoginItems& loginItems)
    : defaults_(std::move(defaults))
    , loginItems_(loginItems)
{
    // Only a stored Boolean counts; a value of any other kind reads as absent.
    suggestionsEnabled_ = defaults_->boolForKey(suggestionsEnabledKey).value_or(true);
    historyShortcut_ = Shortcut::load(*defaults_, historyShortcutKey).value_or(Shortcut::historyDefault());
    acceptShortcut_ = Shortcut::load(*defaults_, acceptShortcutKey).value_or(Shortcut::acceptDefault());
    queueShortcut_ = Shortcut::load(*defaults_, queueShortcutKey).value_or(Shortcut::queueDefault());
    launchAtLogin_ = loginItemEnabled();
}

AppSettings& AppSettings::shared()
{
    return sharedSettings().get();
}

void AppSettings::provideShared(SharedInstance<AppSettings>::Factory factory)
{
    sharedSettings().provide(std::move(factory));
}

void AppSettings::resetSharedForTesting()
{
    sharedSettings().reset();
}

const Shortcut& AppSettings::shortcut(ShortcutRole role) const
{
    return const_cast<AppSettings*>(this)->slot(role);
}

Shortcut& AppSettings::slot(ShortcutRole role)
{
    switch (role) {
    case ShortcutRole::history:
        return historyShortcut_;
    case ShortcutRole::accept:
        return acceptShortcut_;
    case ShortcutRole::queue:
        return queueShortcut_;
    }
    return historyShortcut_;
}

void AppSettings::setSuggestionsEnabled(bool enabled)
{
    suggestionsEnabled_ = enabled;
    valueObservers_.notify();
    saveSuggestionsEnabled();
}

void AppSettings::setHistoryShortcut(const Shortcut& shortcut)
{
    setShortcut(ShortcutRole::history, shortcut);
}

void AppSettings::setAcceptShortcut(const Shortcut& shortcut)
{
    setShortcut(ShortcutRole::accept, shortcut);
}

void AppSettings::setQueueShortcut(const Shortcut& shortcut)
{
    setShortcut(ShortcutRole::queue, shortcut);
}

void AppSettings::setShortcut(ShortcutRole role, const Shortcut& shortcut)
{
    // A copy first: the argument may be this very slot.
    Shortcut value = shortcut;
    slot(role) = std::move(value);
    valueObservers_.notify();
    saveShortcut(slot(role), keyOf(role));
    fireShortcutsChange();
}

void AppSettings::setIsRecordingShortcut(bool recording)
{
    isRecordingShortcut_ = recording;
    valueObservers_.notify();
    fireShortcutsChange();
}

void AppSettings::setLaunchAtLogin(bool on)
{
    launchAtLoginError_.reset();
    const auto error = on ? loginItems_.registerItem() : loginItems_.unregisterItem();
    if (error) {
        launchAtLoginError_ = std::string(strings::launchAtLoginFailed) + error->localizedDescription
            + std::string(strings::launchAtLoginBuildHint);
    }
    if (loginItems_.status() == platform::LoginItemStatus::requiresApproval)
        launchAtLoginError_ = std::string(strings::launchAtLoginNeedsApproval);
    launchAtLogin_ = loginItemEnabled();
    valueObservers_.notify();
    fireChange();
}

void AppSettings::refreshLaunchAtLogin()
{
    launchAtLogin_ = loginItemEnabled();
    valueObservers_.notify();
}

void AppSettings::saveSuggestionsEnabled()
{
    defaults_->setBool(suggestionsEnabledKey, suggestionsEnabled_);
    fireChange();
}

void AppSettings::saveShortcut(const Shortcut& shortcut, std::string_view key)
{
    if (const auto data = shortcut.encoded())
        defaults_->setData(key, *data);
}

platform::Subscription AppSettings::observeValues(std::function<void()> observer)
{
    return valueObservers_.add(std::move(observer));
}

void AppSettings::fireChange()
{
    if (onChange)
        onChange();
}

void AppSettings::fireShortcutsChange()
{
    if (onShortcutsChange)
        onShortcutsChange();
}

bool AppSettings::loginItemEnabled() const
{
    return loginItems_.status() == platform::LoginItemStatus::enabled;
}

}  // namespace nimbra
