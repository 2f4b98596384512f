#pragma once

// What the program runs on, and the one place it is put together: the desktop's facilities
// (from whichever backend start-up or a test chose), the user defaults the settings and the
// exclusion list keep their values in, where the files live, how the cloud sync is made and
// the views. main.cpp and every test fixture build the delegate's environment through
// makeAppEnvironment, and take the program down through quit. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>

#include "logic/app_views.h"
#include "platform/desktop.h"
#include "platform/image_coder.h"
#include "ravix/cloud_sync.h"
#include "ravix/history_store.h"

namespace nimbra {

class AppDelegate;

using MakeCloudSync = std::function<std::unique_ptr<ravix::CloudSync>(ravix::HistoryStore&, platform::Scheduler&)>;

struct AppEnvironment {
    platform::Scheduler& scheduler;
    platform::Pasteboard& pasteboard;
    platform::Workspace& workspace;
    platform::Accessibility& accessibility;
    platform::KeyEvents& keyEvents;
    platform::HotKeys& hotKeys;
    platform::LocalKeyMonitor& localKeyMonitor;
    platform::Screens& screens;
    platform::LoginItems& loginItems;
    platform::Sound& sound;
    const platform::BundleInfo& bundleInfo;
    // The desktop's update controller; used only when the information file configures updates.
    platform::Updater* updater;
    // Where the settings and the exclusion list keep their values.
    std::shared_ptr<platform::UserDefaults> defaults;
    const platform::ImageCoder& imageCoder;
    AppViews& views;
    // The user's data home; the history lives in its folder "Ravix".
    std::filesystem::path dataHome;
    // The sync over the user's cloud configuration (CloudStart::makeCloudSync for the program).
    MakeCloudSync makeCloudSync;
};

// What the program brings beside the desktop.
struct ProgramParts {
    const platform::ImageCoder& imageCoder;
    AppViews& views;
    std::filesystem::path dataHome;
    MakeCloudSync makeCloudSync;
    // A test's own settings file; absent: the desktop's standard defaults.
    std::shared_ptr<platform::UserDefaults> defaults;
};

AppEnvironment makeAppEnvironment(platform::Desktop& desktop, ProgramParts parts);

// Quitting, once the main loop has ended: the desktop's background work ends first (an
// image being captured, a sync's database call), then the delegate goes with everything it
// owns, its last save of the history included. The desktop itself goes after.
void quit(platform::Desktop& desktop, std::unique_ptr<AppDelegate>& delegate);

}  // namespace nimbra
