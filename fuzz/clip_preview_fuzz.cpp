// ClipItem::preview: a one-line, valid UTF-8 preview of any text at any length.
#include <cstdlib>

#include "fuzz_input.h"
#include "ravix/clip_item.h"
#include "platform/base/utf8.h"

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    ravix::ClipItem clip;
    clip.text = std::string(fuzz::text(data + 1, size - 1));
    const std::string preview = clip.preview(data[0]);
    if (!platform::Utf8::isValid(preview))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
