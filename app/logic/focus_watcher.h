#pragma once
// SCRATCH
#include <functional>
#include "logic/field_context.h"
#include "platform/scheduler.h"
#include "platform/workspace.h"
namespace nimbra {
class FocusWatcher { public: struct Facilities { platform::Workspace& w; platform::Accessibility& a; platform::Scheduler& s; };
 explicit FocusWatcher(Facilities) {} std::function<void(const std::optional<FieldContext>&)> onChange; void start() {} };
}
