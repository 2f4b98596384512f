#include "program_on_the_desktop.h"

#include "logic/app_environment.h"
#include "logic/cloud_start.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/linux/linux_desktop.h"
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
    : desktop_(linux)
{
    views_ = std::make_unique<nimbra::QtAppViews>(
        linux, imageCoder_, [](nimbra::AppViews::StatusItemHandlers) { return std::make_unique<NoTray>(); });
    delegate_ = std::make_unique<nimbra::AppDelegate>(nimbra::makeAppEnvironment(
        linux, {
                   .imageCoder = imageCoder_,
                   .views = *views_,
                   .dataHome = folder / "data",
                   .makeCloudSync = nimbra::CloudStart::syncOver(platform::cloud::CloudConfiguration{folder / "cloud"}),
                   .defaults = std::make_shared<platform::files::PlistUserDefaults>(folder / "settings.plist"),
               }));
    delegate_->applicationDidFinishLaunching();
}

ProgramOnTheDesktop::~ProgramOnTheDesktop()
{
    // As the program quits: background work ends before anything it uses goes.
    nimbra::quit(desktop_, delegate_);
    views_.reset();
}

}  // namespace testsupport
