// KindDetector::detect over any copied text.
#include "fuzz_input.h"
#include "ravix/kind_detector.h"

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    (void)ravix::KindDetector::detect(fuzz::text(data, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
