#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "ravix/clip_kind.h"
#include "ravix/kind_detector.h"

namespace {

// The held-out clips: dates people copy and texts that only look like them, in both languages.
struct Clip {
    bool isDate = false;
    bool japanese = false;
    std::string text;
};

std::vector<Clip> heldOutClips()
{
    std::vector<Clip> clips;
    std::ifstream file(std::string(NIMBRA_BENCH_DATA_DIR) + "/date_clips_held_out.tsv");
    for (std::string line; std::getline(file, line);) {
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (line.starts_with("#") || second == std::string::npos)
            continue;
        clips.push_back({line.substr(0, first) == "date", line.substr(first + 1, second - first - 1) == "ja",
                         line.substr(second + 1)});
    }
    return clips;
}

// How many of the dates are recognised (per language), how many of the other texts are taken for
// dates, and the time to classify one clip of the set.
void detectHeldOutClips(benchmark::State& state)
{
    const std::vector<Clip> clips = heldOutClips();
    if (clips.empty()) {
        state.SkipWithError("no held-out clips");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ravix::KindDetector::detect(clips[i].text));
        i = (i + 1) % clips.size();
    }
    state.SetItemsProcessed(state.iterations());

    double dates[2] = {0, 0}, found[2] = {0, 0}, others = 0, falseDates = 0;
    for (const Clip& clip : clips) {
        const bool date = ravix::KindDetector::detect(clip.text) == ravix::ClipKind::date;
        if (clip.isDate) {
            dates[clip.japanese] += 1;
            found[clip.japanese] += date ? 1 : 0;
        } else {
            others += 1;
            falseDates += date ? 1 : 0;
        }
    }
    state.counters["dates_pct"] = 100 * (found[0] + found[1]) / (dates[0] + dates[1]);
    state.counters["ja_pct"] = 100 * found[1] / dates[1];
    state.counters["en_pct"] = 100 * found[0] / dates[0];
    state.counters["false_dates"] = falseDates;
    state.counters["non_dates"] = others;
}
BENCHMARK(detectHeldOutClips);

}  // namespace
