#pragma once

// The Linux backend's logging categories. Every X11, D-Bus or file failure the backend
// absorbs leaves a line under one of them; all are silent unless switched on through
// QT_LOGGING_RULES (for example "nimbra.x11.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcX11)
Q_DECLARE_LOGGING_CATEGORY(lcDesktopFiles)
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)
Q_DECLARE_LOGGING_CATEGORY(lcAtspi)
