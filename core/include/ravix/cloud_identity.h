#pragma once

// Which cloud container holds the history: the program's container identifier, compiled in
// and built from the same reverse-DNS identifier as the app group, and the container for
// it. Stateless.

#include <memory>
#include <string_view>

#include "platform/cloud/cloud_configuration.h"
#include "platform/cloud/container.h"
#include "platform/scheduler.h"
#include "ravix/identifiers.h"

namespace ravix::CloudIdentity {

inline constexpr std::string_view containerIdentifier = Identifiers::cloudContainer;

// The container under a cloud configuration: the program's start-up passes the user's
// (platform::cloud::CloudConfiguration::load()), tests another database folder or none.
std::shared_ptr<platform::cloud::Container> container(platform::Scheduler& scheduler,
                                                      platform::cloud::CloudConfiguration configuration);

}  // namespace ravix::CloudIdentity
