// The Unicode helpers: every one takes any bytes, and what they give back is valid UTF-8.
#include <cstdlib>

#include "fuzz_input.h"
#include "ravix/text.h"

using namespace ravix;

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    const std::string repaired = text::repairUtf8(input);
    if (!text::isValidUtf8(repaired) || (text::isValidUtf8(input) && repaired != input))
        std::abort();
    if (text::fromCodePoints(text::toCodePoints(repaired)) != repaired)
        std::abort();
    const std::size_t count = text::graphemeCount(input);
    if (text::hasMoreGraphemesThan(input, count) || (count > 0 && !text::hasMoreGraphemesThan(input, count - 1)))
        std::abort();
    for (const std::string& piece : {text::graphemePrefix(input, count / 2), text::dropGraphemes(input, count / 2),
                                     text::trimBlanks(input), text::trimWhitespaceAndLineBreaks(input),
                                     text::lowercased(input), text::canonicalKey(input)})
        if (!text::isValidUtf8(piece))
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
