#pragma once

// One desktop the program runs on: it owns one implementation of every facility and hands
// them out for as long as it lives. The program's environment is built from it in one place
// (app/logic/app_environment.h); only start-up and the test fixtures know which backend it is.
//
// Quitting: once the main loop has ended, shutdown() waits for the work still running in the
// background (an image being decoded, a database call) and runs none asked for later, so the
// program can then take its components down. Main thread only.

#include "platform/accessibility.h"
#include "platform/bundle_info.h"
#include "platform/hot_keys.h"
#include "platform/key_events.h"
#include "platform/local_key_monitor.h"
#include "platform/login_items.h"
#include "platform/pasteboard.h"
#include "platform/scheduler.h"
#include "platform/screens.h"
#include "platform/sound.h"
#include "platform/updater.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"

namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;

    virtual Scheduler& scheduler() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual Workspace& workspace() = 0;
    virtual Accessibility& accessibility() = 0;
    virtual KeyEvents& keyEvents() = 0;
    virtual HotKeys& hotKeys() = 0;
    virtual LocalKeyMonitor& localKeyMonitor() = 0;
    virtual Screens& screens() = 0;
    virtual LoginItems& loginItems() = 0;
    virtual Sound& sound() = 0;
    virtual BundleInfo& bundleInfo() = 0;
    virtual UserDefaultsSuites& userDefaults() = 0;
    // The software-update controller; absent where the desktop has none to offer.
    virtual Updater* updater() = 0;

    // Drains the background work: waits for what runs, drops what has not started, and runs
    // nothing asked for later. Safe to call more than once.
    virtual void shutdown() = 0;
};

}  // namespace platform
