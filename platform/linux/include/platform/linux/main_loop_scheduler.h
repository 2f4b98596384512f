#pragma once

// The program's Scheduler over the running Qt event loop, on its own: for tools and tests
// that need the real main loop and background work without a desktop. Needs a
// QCoreApplication; main thread only; it must die before the application.

#include <memory>

#include "platform/scheduler.h"

namespace platform::linux_desktop {

std::unique_ptr<Scheduler> makeMainLoopScheduler();

}  // namespace platform::linux_desktop
