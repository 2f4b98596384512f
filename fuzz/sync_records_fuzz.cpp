// The "sync-records.plist" reader: what it accepts is written and read back unchanged.
#include <cstdlib>

#include "fuzz_input.h"
#include "ravix/system_fields_file.h"

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const auto cache = ravix::SystemFieldsFile::decode({data, size});
    if (cache) {
        const auto bytes = ravix::SystemFieldsFile::encode(*cache);
        if (!bytes || ravix::SystemFieldsFile::decode(*bytes) != cache)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
