#pragma once

// Software updates. The controller reads its feed address and its public key from the
// information file (BundleInfo) under the two keys below.

#include <string_view>

namespace platform {

class Updater {
public:
    static constexpr std::string_view feedURLKey = "UpdateFeedURL";
    static constexpr std::string_view publicKeyKey = "UpdatePublicKey";

    virtual ~Updater() = default;

    // Starts the updater: from then on it checks on its own schedule.
    virtual void startUpdater() = 0;
    // The user's "check now", with the updater's own progress and result windows.
    virtual void checkForUpdates() = 0;
};

}  // namespace platform
