#pragma once

// Routes the trace of platform/log.h to the toolkit's logging categories, one per dotted
// category ("nimbra.store" ...): a trace line is an info message, silent unless switched on
// with QT_LOGGING_RULES (for example "nimbra.store.info=true"); a warning is a warning,
// written by default. Installed once by the program at start, before anything logs.

namespace platform {

void routeLogToLoggingCategories();

}  // namespace platform
