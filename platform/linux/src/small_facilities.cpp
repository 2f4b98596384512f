#include "small_facilities.h"

#include <QApplication>

#include "platform/files/plist_user_defaults.h"

namespace platform::linux_desktop {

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

}  // namespace platform::linux_desktop
