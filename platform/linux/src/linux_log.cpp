#include "linux_log.h"

Q_LOGGING_CATEGORY(lcX11, "nimbra.x11", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDesktopFiles, "nimbra.files", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdater, "nimbra.updater", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAtspi, "nimbra.atspi", QtWarningMsg)
