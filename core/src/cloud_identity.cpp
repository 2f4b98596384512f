#include "ravix/cloud_identity.h"

#include <string>
#include <utility>

namespace ravix::CloudIdentity {

std::shared_ptr<platform::cloud::Container> container(platform::Scheduler& scheduler,
                                                      platform::cloud::CloudConfiguration configuration)
{
    return platform::cloud::Container::withIdentifier(std::string(containerIdentifier), scheduler,
                                                      std::move(configuration));
}

}  // namespace ravix::CloudIdentity
