#pragma once

// The Linux backend's small facilities: the information file and the beep.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/bundle_info.h"
#include "platform/sound.h"

namespace platform::files {
class PlistUserDefaults;
}

namespace platform::linux_desktop {

// The information file: a property list installed beside the program. Without one every
// key reads as absent.
class PlistBundleInfo final : public BundleInfo {
public:
    explicit PlistBundleInfo(std::optional<std::filesystem::path> file);
    ~PlistBundleInfo() override;
    std::optional<std::string> string(std::string_view key) const override;

private:
    std::unique_ptr<platform::files::PlistUserDefaults> values_;
};

// The X11 bell.
class QtSound final : public Sound {
public:
    void beep() override;
};

}  // namespace platform::linux_desktop
