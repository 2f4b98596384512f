// The history's hot paths as the program meets them: a copied text arriving at a full
// history, a 4K screenshot arriving the same way, and ranking suggestions for a field over a
// full history of addresses. The data folder lies under /tmp, so every save pays for real
// file writes, fsync and rename.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "ravix/history_store.h"
#include "ravix/suggestion_engine.h"

namespace {

using namespace ravix;
namespace fs = std::filesystem;

class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = "/tmp/nimbra-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void installCallbacks(HistoryStore& store, std::size_t& reported)
{
    store.onLocalUpsert = [&reported](const ClipItem&) { ++reported; };
    store.onLocalDelete = [&reported](const std::vector<ClipItem>& clips) { reported += clips.size(); };
    store.onChange = [&reported] { ++reported; };
}

// A new text each time, so every add classifies, inserts, trims the oldest, saves and reports.
void addNewTextToFullHistory(benchmark::State& state)
{
    BenchFolder folder;
    HistoryStore store(folder.path());
    for (int i = 0; i < 10; ++i)
        store.add("東京都港区六本木6-10-" + std::to_string(i), {"Browser", "org.example.browser", "desk"});
    std::size_t reported = 0;
    installCallbacks(store, reported);

    std::size_t n = 0;
    for (auto _ : state)
        store.add("copied text number " + std::to_string(n++) + " from a web page", {"Browser", "org.example.browser", "desk"});
    benchmark::DoNotOptimize(reported);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(addNewTextToFullHistory)->Unit(benchmark::kMicrosecond);

// A 3840×2160 screenshot: the store does not decode images, so incompressible bytes of a
// screenshot's PNG size (6 MiB, PNG signature first) stand in for it. Each iteration changes
// a few bytes so that it is a new image: hash, write, fsync, rename, trim (which deletes the
// oldest image file) and save.
void addScreenshotToFullHistory(benchmark::State& state)
{
    BenchFolder folder;
    HistoryStore store(folder.path());
    std::vector<std::uint8_t> png(6 * 1024 * 1024);
    std::mt19937_64 random(42);
    for (auto& byte : png)
        byte = static_cast<std::uint8_t>(random());
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::copy(std::begin(signature), std::end(signature), png.begin());

    std::uint64_t n = 0;
    auto vary = [&] {
        ++n;
        for (int i = 0; i < 8; ++i)
            png[16 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    };
    for (int i = 0; i < 10; ++i) {
        vary();
        store.addImage(png, 3840, 2160, {"Screenshot", "org.example.screenshot"});
    }
    std::size_t reported = 0;
    installCallbacks(store, reported);

    for (auto _ : state) {
        vary();
        store.addImage(png, 3840, 2160, {"Screenshot", "org.example.screenshot"});
    }
    benchmark::DoNotOptimize(reported);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}
BENCHMARK(addScreenshotToFullHistory)->Unit(benchmark::kMillisecond);

std::vector<ClipItem> fullHistoryOfAddresses()
{
    const char* addresses[] = {
        "〒100-0001 東京都千代田区千代田1-1 皇居ビル 3F",
        "〒106-0032 東京都港区六本木6-10-1 六本木ヒルズ森タワー 45階",
        "〒231-0023 神奈川県横浜市中区山下町1-2",
        "〒190-1211 東京都西多摩郡瑞穂町石畑2008",
        "〒510-0085 三重県四日市市諏訪町1-5",
        "〒194-0022 東京都町田市森野2-2-22 町田ハイツ 101号室",
        "〒530-0001 大阪府大阪市北区梅田3-1-3",
        "〒060-0001 北海道札幌市中央区北1条西2丁目",
        "東京都渋谷区道玄坂1-2-3 渋谷フクラスビル 17F",
        "〒812-0011 福岡県福岡市博多区博多駅前2-1-1",
    };
    std::vector<ClipItem> clips;
    double date = 800000000;
    for (const char* text : addresses) {
        ClipItem clip;
        clip.id = Uuid::random();
        clip.text = text;
        clip.kind = ClipKind::address;
        clip.date = date--;
        clip.sourceBundleID = clips.size() % 3 == 0 ? "com.example.form" : "org.example.browser";
        clips.push_back(std::move(clip));
    }
    return clips;
}

// Arg: 0 a whole-address field, 1 a postal-code field, 2 a city field.
void suggestionsOverFullHistoryOfAddresses(benchmark::State& state)
{
    const std::vector<ClipItem> history = fullHistoryOfAddresses();
    const FieldTarget targets[] = {
        {ClipKind::address, std::nullopt},
        {ClipKind::postalCode, std::nullopt},
        {ClipKind::address, AddressPart::city},
    };
    const FieldTarget target = targets[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(SuggestionEngine::suggestions(history, target, "com.example.form", 3));
}
BENCHMARK(suggestionsOverFullHistoryOfAddresses)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
