#pragma once

// Whether this build can update itself: the information file must name a secure feed and a
// real public key. Without both there is no update controller and no update entry in the menu.

#include "platform/bundle_info.h"

namespace nimbra::Updater {

// True when the feed address (platform::Updater::feedURLKey) begins with "https://" and the
// public key (platform::Updater::publicKeyKey) is present, not empty and not a "__" placeholder.
bool isConfigured(const platform::BundleInfo& info);

}  // namespace nimbra::Updater
