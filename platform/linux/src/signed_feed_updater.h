#pragma once

// Software updates from a signed feed. The information file names the feed's https://
// address and an Ed25519 public key (base64). The feed is a small JSON document,
// {"version": "1.2.0", "url": "https://…", "signature": "<base64>"}, whose signature covers
// the UTF-8 text "nimbra-update\n<version>\n<url>". A verified newer version is announced to
// the user with its address; nothing is downloaded or run. The periodic checks tell the user
// nothing else: what fails or offers no newer version leaves a line under nimbra.updater. A
// check the user asked for answers in every case. Without a valid configuration there is no
// updater at all. Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/bundle_info.h"
#include "platform/linux/linux_desktop.h"
#include "platform/updater.h"

namespace platform::linux_desktop {

struct UpdaterTexts {
    std::string title = "Software update";
    std::string newerVersion = "A newer version is available: %1\n%2";  // version, address
    std::string upToDate = "This is the newest version.";
    std::string failed = "The update information could not be checked.";
};

class SignedFeedUpdater final : public Updater {
public:
    // fetch empty: over the network.
    static std::unique_ptr<SignedFeedUpdater> makeIfConfigured(const BundleInfo& info, std::string currentVersion,
                                                               UpdaterTexts texts, UpdateFeedFetch fetch,
                                                               std::chrono::milliseconds firstCheckDelay);
    ~SignedFeedUpdater() override;

    void startUpdater() override;
    void checkForUpdates() override;

private:
    struct Impl;
    explicit SignedFeedUpdater(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
