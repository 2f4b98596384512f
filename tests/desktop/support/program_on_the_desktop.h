#pragma once

// The whole program as the start-up code builds it, over the Linux backend with its views on
// the test's X11 display, its files in a folder of the test's own, and no tray. Lives on the
// main thread; the shared settings and exclusions it provides are reset when it goes. It goes
// as the program quits: the desktop's background work is drained first, and the desktop runs
// none after that.

// The logic's headers come first: Qt's "emit" keyword would change them.
#include "logic/app_delegate.h"

#include <filesystem>
#include <memory>

#include "platform/qt/toolkit_image_coder.h"

namespace platform::linux_desktop {
class LinuxDesktop;
}
namespace platform::files {
class PlistUserDefaults;
}
namespace nimbra {
class QtAppViews;
}

namespace testsupport {

class ProgramOnTheDesktop final {
public:
    // Builds the program and finishes its launch.
    ProgramOnTheDesktop(platform::linux_desktop::LinuxDesktop& desktop, const std::filesystem::path& folder);
    ~ProgramOnTheDesktop();
    ProgramOnTheDesktop(const ProgramOnTheDesktop&) = delete;
    ProgramOnTheDesktop& operator=(const ProgramOnTheDesktop&) = delete;

    nimbra::AppDelegate& delegate() { return *delegate_; }

private:
    platform::linux_desktop::LinuxDesktop& desktop_;
    std::shared_ptr<platform::files::PlistUserDefaults> defaults_;
    platform::ToolkitImageCoder imageCoder_;
    std::unique_ptr<nimbra::QtAppViews> views_;
    std::unique_ptr<nimbra::AppDelegate> delegate_;
};

}  // namespace testsupport
