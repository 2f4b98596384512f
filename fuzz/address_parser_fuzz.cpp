// AddressParser::parse over any copied text; every part it gives is valid UTF-8.
#include <cstdlib>

#include "fuzz_input.h"
#include "ravix/address_parser.h"
#include "platform/base/utf8.h"

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const auto parsed = ravix::AddressParser::parse(fuzz::text(data, size));
    if (parsed) {
        if (!platform::Utf8::isValid(parsed->withoutPostal))
            std::abort();
        if (parsed->postalCode && !platform::Utf8::isValid(*parsed->postalCode))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
