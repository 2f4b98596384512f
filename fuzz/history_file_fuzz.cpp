// The history file loader: a store over a folder whose "history.json" holds the input, and a
// change after it (the file that failed to load is set aside, never written over).
#include <fstream>

#include "fuzz_input.h"
#include "ravix/history_store.h"

namespace {

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path base = fuzz::scratchFolder() / "Ravix";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    std::ofstream(base / "history.json", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    ravix::HistoryStore store(base, [] { return 1.0e9; });
    for (const ravix::ClipItem& clip : store.items())
        (void)store.imageURL(clip);
    store.add("after loading");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::timed([&] { fuzzOne(data, size); });
}
