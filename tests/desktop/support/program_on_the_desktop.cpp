#include "program_on_the_desktop.h"

// The logic's headers come first: Qt's "emit" keyword would change them.
#include "logic/app_settings.h"
#include "logic/exclusion_store.h"
#include "logic/paste_actions.h"

#include "platform/files/plist_user_defaults.h"
#include "platform/linux/linux_desktop.h"
#include "ravix/cloud_identity.h"
#include "ui/qt_app_views.h"

namespace testsupport {

namespace {

class NoTray final : public nimbra::StatusItem {
public:
    void setMenu(const std::vector<nimbra::MenuEntry>&) override {}
    void setButton(const nimbra::StatusButton&) override {}
};

}  // namespace

ProgramOnTheDesktop::ProgramOnTheDesktop(platform::linux_desktop::LinuxDesktop& linux,
                                         const std::filesystem::path& folder)
    : desktop_(linux), defaults_(std::make_shared<platform::files::PlistUserDefaults>(folder / "settings.plist"))
{
    nimbra::AppSettings::provideShared(
        [defaults = defaults_, &linux] { return std::make_unique<nimbra::AppSettings>(defaults, linux.loginItems()); });
    nimbra::ExclusionStore::provideShared(
        [defaults = defaults_] { return std::make_unique<nimbra::ExclusionStore>(defaults); });
    views_ = std::make_unique<nimbra::QtAppViews>(
        nimbra::QtAppViews::Facilities{linux.scheduler(), linux.screens(), linux.workspace(), linux.localKeyMonitor(),
                                       linux.sound(), imageCoder_},
        [](nimbra::AppViews::StatusItemHandlers) { return std::make_unique<NoTray>(); });
    delegate_ = std::make_unique<nimbra::AppDelegate>(nimbra::AppEnvironment{
        .scheduler = linux.scheduler(),
        .pasteboard = linux.pasteboard(),
        .workspace = linux.workspace(),
        .accessibility = linux.accessibility(),
        .keyEvents = linux.keyEvents(),
        .hotKeys = linux.hotKeys(),
        .localKeyMonitor = linux.localKeyMonitor(),
        .screens = linux.screens(),
        .sound = linux.sound(),
        .bundleInfo = linux.bundleInfo(),
        .updater = linux.updater(),
        .imageCoder = imageCoder_,
        .views = *views_,
        .dataHome = folder / "data",
        .makeCloudSync = [cloud = folder / "cloud"](ravix::HistoryStore& store, platform::Scheduler& scheduler) {
            auto container = ravix::CloudIdentity::container(scheduler, platform::cloud::CloudConfiguration{cloud});
            return std::make_unique<ravix::CloudSync>(store, scheduler, std::move(container));
        },
    });
    delegate_->applicationDidFinishLaunching();
}

ProgramOnTheDesktop::~ProgramOnTheDesktop()
{
    // As the program quits: background work ends before anything it uses goes.
    desktop_.shutdown();
    delegate_.reset();
    views_.reset();
    nimbra::didWritePasteboard = nullptr;
    nimbra::AppSettings::resetSharedForTesting();
    nimbra::ExclusionStore::resetSharedForTesting();
}

}  // namespace testsupport
