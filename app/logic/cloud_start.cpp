#include "logic/cloud_start.h"

#include "platform/cloud/cloud_configuration.h"
#include "ravix/cloud_identity.h"

namespace nimbra::CloudStart {

std::unique_ptr<ravix::CloudSync> makeCloudSync(ravix::HistoryStore& store, platform::Scheduler& scheduler)
{
    return syncOver(platform::cloud::CloudConfiguration::load())(store, scheduler);
}

std::function<std::unique_ptr<ravix::CloudSync>(ravix::HistoryStore&, platform::Scheduler&)> syncOver(
    platform::cloud::CloudConfiguration configuration)
{
    return [configuration = std::move(configuration)](ravix::HistoryStore& store, platform::Scheduler& scheduler) {
        auto container = ravix::CloudIdentity::container(scheduler, configuration);
        return std::make_unique<ravix::CloudSync>(store, scheduler, std::move(container));
    };
}

}  // namespace nimbra::CloudStart
