#include "logic/app_settings.h"

#include <cerrno>
#include <utility>

#include "strings.h"

namespace nimbra {

namespace {

std::string systemReason(const std::error_code& cause)
{
    switch (cause.value()) {
    case ENOTDIR: return std::string(strings::systemErrorNotADirectory);
    case EEXIST: return std::string(strings::systemErrorExists);
    case EISDIR: return std::string(strings::systemErrorIsADirectory);
    case EACCES:
    case EPERM: return std::string(strings::systemErrorAccessDenied);
    case EROFS: return std::string(strings::systemErrorReadOnly);
    case ENOSPC:
    case EDQUOT: return std::string(strings::systemErrorNoSpace);
    case ENAMETOOLONG: return std::string(strings::systemErrorNameTooLong);
    case EIO: return std::string(strings::systemErrorInputOutput);
    default: return std::string(strings::systemErrorOther) + std::to_string(cause.value());
    }
}

// The message of a launch-at-login change that did not go through: what failed, why, and
// what the user can check.
std::string launchAtLoginFailure(const platform::LoginItemError& error)
{
    using Reason = platform::LoginItemError::Reason;
    std::string text(strings::launchAtLoginFailed);
    switch (error.reason) {
    case Reason::noConfigurationFolder: text += strings::launchAtLoginNoConfigurationFolder; break;
    case Reason::programNotNameable: text += strings::launchAtLoginProgramNotNameable; break;
    case Reason::folderNotMade: text += strings::launchAtLoginFolderNotMade; break;
    case Reason::itemNotWritten: text += strings::launchAtLoginItemNotWritten; break;
    case Reason::itemNotRemoved: text += strings::launchAtLoginItemNotRemoved; break;
    }
    if (error.cause)
        text += "（" + systemReason(error.cause) + "）";
    if (error.folder.empty())
        text += strings::launchAtLoginCheckEnvironment;
    else
        text += std::string(strings::launchAtLoginCheckFolderStart) + error.folder.string()
            + std::string(strings::launchAtLoginCheckFolderEnd);
    return text;
}

}  // namespace

// Each shortcut with its user-defaults key and its default.
struct AppSettings::ShortcutSlot {
    std::string_view key;
    Shortcut AppSettings::*value;
    Shortcut (*fallback)();
};

const AppSettings::ShortcutSlot& AppSettings::slot(ShortcutRole role)
{
    static const ShortcutSlot history{historyShortcutKey, &AppSettings::historyShortcut_, Shortcut::historyDefault};
    static const ShortcutSlot accept{acceptShortcutKey, &AppSettings::acceptShortcut_, Shortcut::acceptDefault};
    static const ShortcutSlot queue{queueShortcutKey, &AppSettings::queueShortcut_, Shortcut::queueDefault};
    switch (role) {
    case ShortcutRole::accept:
        return accept;
    case ShortcutRole::queue:
        return queue;
    case ShortcutRole::history:
        break;
    }
    return history;
}

AppSettings::AppSettings(std::shared_ptr<platform::UserDefaults> defaults, platform::LoginItems& loginItems)
    : defaults_(std::move(defaults))
    , loginItems_(loginItems)
{
    // Only a stored Boolean counts; a value of any other kind reads as absent.
    suggestionsEnabled_ = defaults_->boolForKey(suggestionsEnabledKey).value_or(true);
    for (const auto role : {ShortcutRole::history, ShortcutRole::accept, ShortcutRole::queue}) {
        const auto& shortcut = slot(role);
        this->*shortcut.value = Shortcut::load(*defaults_, shortcut.key).value_or(shortcut.fallback());
    }
    launchAtLogin_ = loginItemEnabled();
}

const Shortcut& AppSettings::shortcut(ShortcutRole role) const
{
    return this->*slot(role).value;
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
    const auto& target = slot(role);
    this->*target.value = shortcut;  // self-assignment safe
    valueObservers_.notify();
    saveShortcut(this->*target.value, target.key);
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
    const auto changed = on ? loginItems_.registerItem() : loginItems_.unregisterItem();
    if (!changed.ok())
        launchAtLoginError_ = launchAtLoginFailure(changed.error());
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
