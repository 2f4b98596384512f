// The Unicode helpers: every one takes any bytes, and what they give back is valid UTF-8.
#include <cstdlib>

#include "fuzz_input.h"
#include "platform/base/utf8.h"
#include "ravix/text.h"

using namespace ravix;
namespace Utf8 = platform::Utf8;

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    const std::string repaired = Utf8::repair(input);
    if (!Utf8::isValid(repaired) || (Utf8::isValid(input) && repaired != input))
        std::abort();
    if (Utf8::encode(Utf8::decode(repaired)) != repaired)
        std::abort();
    const std::size_t count = text::graphemeCount(input);
    if (text::hasMoreGraphemesThan(input, count) || (count > 0 && !text::hasMoreGraphemesThan(input, count - 1)))
        std::abort();
    for (const std::string& piece : {text::graphemePrefix(input, count / 2), text::dropGraphemes(input, count / 2),
                                     text::trimBlanks(input), text::trimWhitespaceAndLineBreaks(input),
                                     text::lowercased(input), text::canonicalKey(input)})
        if (!Utf8::isValid(piece))
            std::abort();
    if (!text::canonicallyEqual(input, repaired) || !text::canonicallyContains(input, ""))
        std::abort();
    (void)text::utf16Length(input);
    (void)text::fullwidthToHalfwidth(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
