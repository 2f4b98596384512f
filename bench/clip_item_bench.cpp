#include <benchmark/benchmark.h>

#include "ravix/clip_item.h"

namespace {

void previewOfLongMultilineText(benchmark::State& state)
{
    ravix::ClipItem clip;
    for (int i = 0; i < 50; ++i)
        clip.text += "  東京都港区六本木6-10-1 六本木ヒルズ\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(clip.preview(60));
}
BENCHMARK(previewOfLongMultilineText);

}  // namespace
