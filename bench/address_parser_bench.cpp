#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ravix/address_parser.h"
#include "ravix/field_hints.h"

namespace {

// Addresses as users copy them: with and without postal codes, wards, districts, buildings.
const std::vector<std::string>& addresses()
{
    static const std::vector<std::string> texts = {
        "〒100-0001 東京都千代田区千代田1-1 皇居ビル 3F",
        "神奈川県横浜市中区山下町1-2",
        "〒389-0102 長野県北佐久郡軽井沢町軽井沢1323",
        "三重県四日市市諏訪町1-5",
        "〒600-8216 京都府京都市下京区烏丸通七条下る東塩小路町721-1 京都タワービル 3F",
        "〒１０５－００１１　東京都港区芝公園４丁目２－８",
        "〒150-0002\r\n東京都渋谷区渋谷2-21-1\r\n渋谷ヒカリエ 11F",
        "東京都港区六本木6-10-1　六本木ヒルズ森タワー　49階",
    };
    return texts;
}

// Hints as the focus watcher joins them: labels, placeholders and autocomplete tokens.
const std::vector<std::string>& hints()
{
    static const std::vector<std::string> texts = {
        "メールアドレス email",
        "郵便番号 postal-code 例）100-0001",
        "電話番号 tel 090-1234-5678",
        "番地・建物名 address-line2",
        "都道府県 address-level1 選択してください",
        "お名前 name 山田太郎",
        "street address address-line1 1600 amphitheatre parkway",
        "search 検索キーワードを入力",
    };
    return texts;
}

void parseAddresses(benchmark::State& state)
{
    const auto& texts = addresses();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::AddressParser::parse(texts[i++ % texts.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parseAddresses);

void parseNonAddresses(benchmark::State& state)
{
    // Most clips are not addresses; rejecting them should stay cheap.
    const std::vector<std::string> texts = {"https://example.com/path?q=1", "ミーティングは明日の10時から",
                                            "横浜市中区山下町1-2", "hello@example.com"};
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::AddressParser::parse(texts[i++ % texts.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parseNonAddresses);

void classifyHints(benchmark::State& state)
{
    const auto& texts = hints();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::FieldHints::classify(texts[i++ % texts.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(classifyHints);

}  // namespace
