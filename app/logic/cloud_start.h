#pragma once

// The cloud sync as the program's start-up makes it: over the container of CloudIdentity
// under the user's cloud configuration, read here and only here (XDG config and data
// folders, "nimbra/cloud.json"). Main thread, once, after the history store exists.

#include <memory>

#include "platform/scheduler.h"
#include "ravix/cloud_sync.h"
#include "ravix/history_store.h"

namespace nimbra::CloudStart {

std::unique_ptr<ravix::CloudSync> makeCloudSync(ravix::HistoryStore& store, platform::Scheduler& scheduler);

}  // namespace nimbra::CloudStart
