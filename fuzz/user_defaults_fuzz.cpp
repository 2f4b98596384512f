// The user-defaults file reader: every key read as every type, then one write.
#include <fstream>

#include "fuzz_input.h"
#include "platform/files/plist_user_defaults.h"

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = fuzz::scratchFolder() / "settings.plist";
    std::filesystem::remove_all(fuzz::scratchFolder());
    std::filesystem::create_directories(fuzz::scratchFolder());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    platform::files::PlistUserDefaults defaults(file);
    for (const char* key : {"a", "key", "suggestionsEnabled", "excludedBundleIDs", "historyShortcut", ""}) {
        (void)defaults.hasObject(key);
        (void)defaults.boolForKey(key);
        (void)defaults.dataForKey(key);
        (void)defaults.stringForKey(key);
        (void)defaults.stringArrayForKey(key);
    }
    defaults.setBool("written", true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
