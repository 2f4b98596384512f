#pragma once

// What every fuzz target shares: the input as text, and the rule that one input handled for
// longer than a tenth of a second is a finding like a crash (a user would feel it).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

#include <time.h>
#include <unistd.h>

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Processor time of this thread, so a busy machine does not make findings of its own.
inline std::chrono::nanoseconds threadTime()
{
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Runs one input and aborts when it takes longer than the limit (NIMBRA_FUZZ_SLOW_MS, 100 by
// default) twice in a row: a one-off stall of the sanitizers' bookkeeping is not the input's.
// The first input of a process pays for one-time set-up (ICU data, compiled patterns).
template <typename Body>
int timed(Body body)
{
    static const long limit = [] {
        const char* value = std::getenv("NIMBRA_FUZZ_SLOW_MS");
        return value ? std::atol(value) : 100L;
    }();
    static bool first = true;
    auto elapsedMs = [&] {
        const auto start = threadTime();
        body();
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(threadTime() - start).count());
    };
    long ms = elapsedMs();
    if (std::exchange(first, false) || limit <= 0 || ms <= limit)
        return 0;
    ms = elapsedMs();
    if (ms > limit) {
        std::fprintf(stderr, "slow unit: %ld ms (limit %ld ms)\n", ms, limit);
        std::abort();
    }
    return 0;
}

// A private folder for targets that read files, removed at exit.
inline const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] { std::filesystem::remove_all(scratchFolder()); });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

}  // namespace fuzz
