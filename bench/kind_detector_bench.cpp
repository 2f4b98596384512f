#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ravix/kind_detector.h"

namespace {

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// What people copy in a day: words, addresses of all sorts, numbers, dates, and paragraphs up to
// the 500-character limit (the longest texts that still reach the data detector).
std::vector<std::string> mixedCorpus()
{
    std::vector<std::string> corpus = {
        "ありがとうございます",
        "了解です",
        "hello",
        "Nimbra",
        "taro.yamada@example.co.jp",
        " user+news@example.com\n",
        "https://www.example.co.jp/products/item?id=42&ref=top",
        "www.example.com/docs",
        "ftp://files.example.org/pub/archive.tar.gz",
        "090-1234-5678",
        "+81 3 1234 5678",
        "〒100-0001",
        "1,234,567",
        "東京都港区六本木6-10-1 六本木ヒルズ森タワー 49F",
        "横浜市中区",
        "1600 Amphitheatre Parkway, Mountain View, CA 94043",
        "2024年1月2日(火) 14:30",
        "令和6年1月2日",
        "January 2, 2024 at 3pm",
        "明日の午後3時",
        "report.pdf",
        "v1.2.3",
        "明日の会議は10時からです。資料は共有フォルダにあります。",
        "Please review the attached document before the meeting on Tuesday.",
    };
    const std::string japaneseSentence = "本日は東京都港区の会議室で打ち合わせを行い、来週の予定について話し合いました。";
    std::string japaneseParagraph;
    while (japaneseParagraph.size() < 1400)  // about 480 characters
        japaneseParagraph += japaneseSentence;
    corpus.push_back(japaneseParagraph);
    const std::string englishSentence =
        "We met at the office on Monday to discuss the release plan, and agreed to ship next week. ";
    std::string englishParagraph;
    while (englishParagraph.size() + englishSentence.size() <= 500)
        englishParagraph += englishSentence;
    corpus.push_back(englishParagraph);
    return corpus;
}

// Time per call over the mixed corpus, one text per iteration.
void detectMixedCorpus(benchmark::State& state)
{
    const std::vector<std::string> corpus = mixedCorpus();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ravix::KindDetector::detect(corpus[i]));
        i = (i + 1) % corpus.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(detectMixedCorpus);

void detectShortWord(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::KindDetector::detect("ありがとうございます"));
}
BENCHMARK(detectShortWord);

void detectDate(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::KindDetector::detect("2024年1月2日(火) 14:30"));
}
BENCHMARK(detectDate);

// The most expensive text under the limit: a paragraph that every step, the data detector
// included, has to read to the end.
void detectParagraphAtTheLimit(benchmark::State& state)
{
    const std::string paragraph = mixedCorpus().back();
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::KindDetector::detect(paragraph));
}
BENCHMARK(detectParagraphAtTheLimit);

// A megabyte is turned away by the character limit.
void detectOneMegabyte(benchmark::State& state)
{
    const std::string huge = repeated("東京都港区六本木6-10-1 ", 1'000'000 / 30);
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::KindDetector::detect(huge));
}
BENCHMARK(detectOneMegabyte)->Unit(benchmark::kMillisecond);

// A megabyte of combining marks is a single user-perceived character, so the limit does not
// apply and every step reads it all.
void detectOneMegabyteOfCombiningMarks(benchmark::State& state)
{
    const std::string marks = repeated("\u0301", 1'000'000 / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(ravix::KindDetector::detect(marks));
}
BENCHMARK(detectOneMegabyteOfCombiningMarks)->Unit(benchmark::kMillisecond);

}  // namespace
