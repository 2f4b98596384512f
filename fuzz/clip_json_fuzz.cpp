// The keyed clip JSON reader: what it accepts is written back and read again unchanged.
#include <cstdlib>

#include "fuzz_input.h"
#include "ravix/clip_item.h"

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const auto clips = ravix::ClipJson::decodeList(fuzz::text(data, size));
    if (clips && ravix::ClipJson::decodeList(ravix::ClipJson::encodeList(*clips)) != clips)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
