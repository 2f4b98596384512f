#pragma once

// The Linux backend's small facilities: the information file, the beep, and accessibility
// until the AT-SPI backend arrives.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/accessibility.h"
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

// Accessibility on Linux goes over AT-SPI, which this backend does not speak yet: the
// process reports itself untrusted and every read yields nothing, so the program runs
// without the focus watcher, the key interceptor and the suggestion strip, as it does
// on any desktop that has not granted it access.
class UntrustedAccessibility final : public Accessibility {
public:
    bool isProcessTrusted(TrustPrompt) override { return false; }
    AXElement applicationElement(Pid pid) override;
    std::optional<std::string> stringAttribute(const AXElement&, std::string_view) override { return std::nullopt; }
    std::optional<AXElement> elementAttribute(const AXElement&, std::string_view) override { return std::nullopt; }
    std::optional<Point> pointAttribute(const AXElement&, std::string_view) override { return std::nullopt; }
    std::optional<Size> sizeAttribute(const AXElement&, std::string_view) override { return std::nullopt; }
    bool setBoolAttribute(const AXElement&, std::string_view, bool) override { return false; }
    void setMessagingTimeout(const AXElement&, double) override {}
    std::optional<Subscription> observeFocusChanges(Pid, std::function<void(const AXElement&)>) override
    {
        return std::nullopt;
    }
};

}  // namespace platform::linux_desktop
