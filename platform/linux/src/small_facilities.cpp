#include "small_facilities.h"

#include <QApplication>

#include "platform/files/plist_user_defaults.h"

namespace platform::linux_desktop {
namespace {

// An application element names a process and nothing more.
class ProcessElement final : public AXElement::Backing {
public:
    explicit ProcessElement(Pid pid) : pid_(pid) {}
    bool isSame(const Backing& other) const override
    {
        const auto* process = dynamic_cast<const ProcessElement*>(&other);
        return process && process->pid_ == pid_;
    }

private:
    Pid pid_;
};

}  // namespace

PlistBundleInfo::PlistBundleInfo(std::optional<std::filesystem::path> file)
    : values_(std::make_unique<platform::files::PlistUserDefaults>(std::move(file)))
{
}

PlistBundleInfo::~PlistBundleInfo() = default;

std::optional<std::string> PlistBundleInfo::string(std::string_view key) const
{
    return values_->stringForKey(key);
}

void QtSound::beep()
{
    QApplication::beep();
}

AXElement UntrustedAccessibility::applicationElement(Pid pid)
{
    return AXElement(std::make_shared<ProcessElement>(pid));
}

}  // namespace platform::linux_desktop
