#pragma once

// The cloud sync as the program's start-up makes it: over the container of CloudIdentity
// under the user's cloud configuration, read here and only here (XDG config and data
// folders, "nimbra/cloud.json"). Main thread, once, after the history store exists.

#include <functional>
#include <memory>

#include "platform/cloud/cloud_configuration.h"
#include "platform/scheduler.h"
#include "ravix/cloud_sync.h"
#include "ravix/history_store.h"

namespace nimbra::CloudStart {

std::unique_ptr<ravix::CloudSync> makeCloudSync(ravix::HistoryStore& store, platform::Scheduler& scheduler);

// The same over a configuration given here (a test's own database folder).
std::function<std::unique_ptr<ravix::CloudSync>(ravix::HistoryStore&, platform::Scheduler&)> syncOver(
    platform::cloud::CloudConfiguration configuration);

}  // namespace nimbra::CloudStart
