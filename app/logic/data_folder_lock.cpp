#include "logic/data_folder_lock.h"

#include "platform/files/private_files.h"
#include "ravix/history_store.h"
#include "strings.h"

namespace nimbra {

using platform::files::InstanceLock;

std::optional<InstanceLock> lockDataFolder(const std::filesystem::path& dataHome, std::ostream& messages)
{
    const std::filesystem::path folder = ravix::HistoryStore::defaultFolder(dataHome);
    (void)platform::files::PrivateFiles::createFolder(folder);
    const std::filesystem::path file = InstanceLock::fileFor(folder);
    auto lock = InstanceLock::acquire(file);
    if (lock.ok())
        return std::move(lock).value();
    if (lock.error() == InstanceLock::Failure::heldElsewhere)
        messages << strings::alreadyRunning << '\n';
    else
        messages << strings::lockUnavailable << file.string() << '\n';
    return std::nullopt;
}

}  // namespace nimbra
