#pragma once

// The whole program as the start-up code builds it, over the Linux backend with its views on
// the test's X11 display, its files (settings included) in a folder of the test's own, and
// no tray. Lives on the main thread. It goes as the program quits: the desktop's background
// work is drained first, and the desktop runs none after that.

#include <filesystem>
#include <memory>

#include "logic/app_delegate.h"

#include "platform/qt/toolkit_image_coder.h"

namespace platform::linux_desktop {
class LinuxDesktop;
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
    platform::ToolkitImageCoder imageCoder_;
    std::unique_ptr<nimbra::QtAppViews> views_;
    std::unique_ptr<nimbra::AppDelegate> delegate_;
};

}  // namespace testsupport
