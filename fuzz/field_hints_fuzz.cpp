// FieldHints::classify over any hint another application's field may carry.
#include "fuzz_input.h"
#include "ravix/field_hints.h"

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    (void)ravix::FieldHints::classify(fuzz::text(data, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
