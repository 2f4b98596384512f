#pragma once

// A clipboard monitor recording into a fresh history over the Linux backend: the fixture of
// the tests where real programs copy and the program records.

#include <memory>

#include <gtest/gtest.h>

#include "logic/clipboard_monitor.h"
#include "logic/exclusion_store.h"
#include "platform/contract/linux_backend.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/qt/toolkit_image_coder.h"
#include "ravix/history_store.h"
#include "support/temp_folder.h"

namespace testsupport {

class MonitorOnTheDesktop : public ::testing::Test {
protected:
    // Skips the test where there is no X11 desktop; else the monitor runs.
    void SetUp() override
    {
        if (!contract::LinuxBackend::isAvailable())
            GTEST_SKIP() << "no X11 desktop for the tests: " << XSession::shared().reason();
        backend = std::make_unique<contract::LinuxBackend>();
        store = std::make_unique<ravix::HistoryStore>(folder.path() / "Ravix");
        exclusions = std::make_unique<nimbra::ExclusionStore>(
            std::make_shared<platform::files::PlistUserDefaults>(folder.path() / "settings.plist"));
        auto& desktop = backend->desktop();
        monitor = std::make_unique<nimbra::ClipboardMonitor>(
            *store, nimbra::ClipboardMonitor::Facilities{desktop.pasteboard(), desktop.workspace(), desktop.scheduler(),
                                                         coder, *exclusions});
        monitor->start();
    }

    TempFolder folder;
    platform::ToolkitImageCoder coder;
    std::unique_ptr<contract::LinuxBackend> backend;
    std::unique_ptr<ravix::HistoryStore> store;
    std::unique_ptr<nimbra::ExclusionStore> exclusions;
    std::unique_ptr<nimbra::ClipboardMonitor> monitor;
};

}  // namespace testsupport
