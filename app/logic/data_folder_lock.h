#pragma once

// The program's start over its data folder: only one program records into one history. Main
// thread, once, before anything else is made.

#include <filesystem>
#include <optional>
#include <ostream>

#include "platform/files/instance_lock.h"

namespace nimbra {

// Creates the history's folder under the data home and takes its lock. Absent when another
// program holds it or the lock file cannot be made; the messages say which.
std::optional<platform::files::InstanceLock> lockDataFolder(const std::filesystem::path& dataHome,
                                                            std::ostream& messages);

}  // namespace nimbra
