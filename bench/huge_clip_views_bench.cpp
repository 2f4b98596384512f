// What a clip of one user-perceived character but megabytes of bytes (a letter followed by a
// long run of combining marks) costs the views that show it: the history panel opened and
// painted, the clip's preview and its canonical form. Argument: the number of combining marks
// (two bytes each).

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QWidget>

#include "platform/qt/toolkit_image_coder.h"
#include "platform/sim/sim_desktop.h"
#include "ravix/history_store.h"
#include "ravix/text.h"
#include "support/temp_folder.h"
#include "ui/history_panel.h"

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "huge-clip-views-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform says at every opening that it cannot raise a window.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return new QApplication(argc, argv);
    }();
    return *app;
}

// "a" and then marks alternating between two combining classes.
std::string oneCluster(std::int64_t marks)
{
    std::string text = "a";
    text.reserve(std::size_t(marks) * 2 + 1);
    for (std::int64_t i = 0; i < marks; ++i)
        text += i % 2 ? "\u0301" : "\u0316";
    return text;
}

void historyPanelOpenedAndPainted(benchmark::State& state)
{
    application();
    platform::sim::SimDesktop desktop;
    testsupport::TempFolder folder;
    auto store = std::make_shared<ravix::HistoryStore>(folder.path() / "Ravix");
    store->add(oneCluster(state.range(0)));
    store->add("an ordinary clip");
    platform::ToolkitImageCoder coder;
    nimbra::HistoryPanelController controller(
        store, {desktop.workspace(), desktop.screens(), desktop.localKeyMonitor(), desktop.scheduler(), coder},
        [](const ravix::ClipItem&, const std::optional<platform::RunningApplication>&) {});
    for (auto _ : state) {
        controller.show(std::nullopt);
        benchmark::DoNotOptimize(controller.panel().grab());
        controller.hide();
        desktop.scheduler().runUntilIdle(5);
    }
}
BENCHMARK(historyPanelOpenedAndPainted)->Arg(1000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void previewOfOneHugeCluster(benchmark::State& state)
{
    ravix::ClipItem clip;
    clip.text = oneCluster(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(clip.preview(60));
}
BENCHMARK(previewOfOneHugeCluster)->Arg(1000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The store compares texts under canonical equivalence whenever one is added.
void canonicalKeyOfOneHugeCharacter(benchmark::State& state)
{
    const std::string text = oneCluster(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::text::canonicalKey(text));
}
BENCHMARK(canonicalKeyOfOneHugeCharacter)->Arg(50'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

}  // namespace
