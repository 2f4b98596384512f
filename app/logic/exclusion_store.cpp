#include "logic/exclusion_store.h"

#include <algorithm>
#include <utility>

#include "ravix/text.h"

namespace nimbra {

const std::vector<std::string>& ExclusionStore::defaultBundleIDs()
{
    // Desktop-entry ids, as the programs' packages install them.
    static const std::vector<std::string> ids{
        "1password",
        "bitwarden",
        "org.keepassxc.KeePassXC",
        "org.gnome.seahorse.Application",
        "org.gnome.World.Secrets",
    };
    return ids;
}

ExclusionStore::ExclusionStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults))
    , bundleIDs_(defaults_->stringArrayForKey(key).value_or(defaultBundleIDs()))
{
}

bool ExclusionStore::contains(std::string_view bundleID) const
{
    return std::any_of(bundleIDs_.begin(), bundleIDs_.end(),
        [&](const std::string& entry) { return ravix::text::canonicallyEqual(entry, bundleID); });
}

void ExclusionStore::add(std::string_view bundleID)
{
    if (contains(bundleID))
        return;
    bundleIDs_.emplace_back(bundleID);
    observers_.notify();
    save();
}

void ExclusionStore::remove(std::string_view bundleID)
{
    const auto removed = std::erase_if(bundleIDs_,
        [&](const std::string& entry) { return ravix::text::canonicallyEqual(entry, bundleID); });
    if (removed > 0)
        observers_.notify();
    save();
}

void ExclusionStore::setBundleIDs(std::vector<std::string> bundleIDs)
{
    bundleIDs_ = std::move(bundleIDs);
    observers_.notify();
}

void ExclusionStore::save()
{
    defaults_->setStringArray(key, bundleIDs_);
    if (onChange)
        onChange();
}

platform::Subscription ExclusionStore::observeBundleIDs(std::function<void()> observer)
{
    return observers_.add(std::move(observer));
}

}  // namespace nimbra
