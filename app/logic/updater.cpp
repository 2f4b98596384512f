#include "logic/updater.h"

#include "platform/updater.h"

namespace nimbra::Updater {

bool isConfigured(const platform::BundleInfo& info)
{
    const std::string feed = info.string(platform::Updater::feedURLKey).value_or("");
    const std::string key = info.string(platform::Updater::publicKeyKey).value_or("");
    return feed.starts_with("https://") && !key.empty() && !key.starts_with("__");
}

}  // namespace nimbra::Updater
