#pragma once

// The applications whose copies are never recorded and whose fields get no suggestions,
// by bundle identifier (on Linux the desktop-entry id), in the order they were added. Kept
// in the standard user defaults under "excludedBundleIDs": read once at creation, written
// whole by save(). The program has one, which the delegate owns and hands to the clipboard
// monitor and the settings window. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/observers.h"
#include "platform/subscription.h"
#include "platform/user_defaults.h"

namespace nimbra {

class ExclusionStore final {
public:
    static constexpr std::string_view key = "excludedBundleIDs";

    // Password managers and the keyring viewer: the first launch's list and what a reset
    // restores.
    static const std::vector<std::string>& defaultBundleIDs();

    // Takes the stored list as it is (an empty one included); the defaults when there is
    // none or it is not an array of strings. Writes nothing and fires nothing.
    explicit ExclusionStore(std::shared_ptr<platform::UserDefaults> defaults);
    ExclusionStore(const ExclusionStore&) = delete;
    ExclusionStore& operator=(const ExclusionStore&) = delete;

    const std::vector<std::string>& bundleIDs() const { return bundleIDs_; }
    // Whether an entry equals the identifier: case-sensitive, canonically equivalent texts
    // being equal.
    bool contains(std::string_view bundleID) const;

    // Appends the identifier and saves, unless it is listed already (then nothing happens).
    void add(std::string_view bundleID);
    // Removes every entry equal to the identifier and saves, also when none was listed.
    void remove(std::string_view bundleID);
    // Replaces the whole list (the settings' reset and additions); the caller saves after.
    void setBundleIDs(std::vector<std::string> bundleIDs);
    // Writes the whole list, then fires onChange.
    void save();

    // After every save. Set once by the application delegate.
    std::function<void()> onChange;

    // Views that show the list: runs after every change of bundleIDs.
    [[nodiscard]] platform::Subscription observeBundleIDs(std::function<void()> observer);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::vector<std::string> bundleIDs_;
    platform::Observers observers_;
};

}  // namespace nimbra
