#include "ravix/data_detector.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ravix;

namespace {

std::optional<DetectedData> firstIn(std::string_view text)
{
    const DataDetector* detector = DataDetector::shared();
    if (detector == nullptr)
        return std::nullopt;
    return detector->firstMatch(text);
}

DetectedData found(DetectedDataType type, std::size_t location, std::size_t length)
{
    return DetectedData{type, location, length};
}

TEST(DataDetector, OneSharedInstanceMadeOnceAcrossThreads)
{
    std::vector<const DataDetector*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = DataDetector::shared(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const DataDetector* detector : seen)
        EXPECT_EQ(detector, seen[0]);
    EXPECT_EQ(DataDetector::shared(), seen[0]);
}

TEST(DataDetector, ReportsTypeAndRangeInUtf16Units)
{
    using enum DetectedDataType;
    struct Case {
        std::string text;
        std::optional<DetectedData> expected;
    } cases[] = {
        {"2024年1月2日", found(date, 0, 9)},
        {"会議は明日です", found(date, 3, 2)},
        {"see www.example.com, then call", found(link, 4, 15)},
        {"住所：横浜市中区山下町", found(address, 3, 8)},
        {"つくば市研究学園1-2-3", found(address, 0, 13)},
        // blanks of either width between the units stay inside the address, never after it
        {"住所は神奈川県 横浜市 中区 山下町1-2です", found(address, 3, 18)},
        {"送り先：大阪市　北区　梅田3-1-1 まで", found(address, 4, 14)},
        // an emoji outside the BMP counts two units before the find
        {"\U0001F4C5 2024/1/2", found(date, 3, 8)},
        {"\U0001F600\U0001F600 example.com", found(link, 5, 11)},
        // the earliest start wins, whatever its type
        {"tomorrow at example.com", found(date, 0, 8)},
        {"example.com tomorrow", found(link, 0, 11)},
        // at one start, the longest reading wins: a day with its time, a date with its year
        {"Jan 2, 2024 at 3pm!", found(date, 0, 18)},
        {"2024-01-02T09:30:00+09:00 UTC", found(date, 0, 25)},
        // a span is one find, and so is a day with の and a time; a fraction after a sentence is none
        {"予定: 1月2日〜5日", found(date, 4, 7)},
        {"Out Jan 2-5, 2024.", found(date, 4, 13)},
        {"締切は12/9の16:00です", found(date, 3, 10)},
        {"add 1/2 cup", std::nullopt},
        {"see 192.168.0.1:8080/status", found(link, 4, 23)},
        // sentence punctuation stays outside a link
        {"(https://example.com/a_(b)).", found(link, 1, 25)},
        {"「https://example.jp/path」を見て", found(link, 1, 23)},
        // a telephone link as copied from a page, scheme in lower case
        {"tel:+81312345678", found(link, 0, 16)},
        {"Nothing to see here.", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto actual = firstIn(c.text);
        ASSERT_EQ(actual.has_value(), c.expected.has_value()) << c.text;
        if (actual) {
            EXPECT_EQ(*actual, *c.expected) << c.text << " got type " << static_cast<int>(actual->type) << " at "
                                            << actual->utf16Location << "+" << actual->utf16Length;
        }
    }
}

// Precision before recall: each of these holds something that looks like a date, a link or an
// address at first sight, and none of it is one.
TEST(DataDetector, RejectsLookalikes)
{
    const char* texts[] = {
        // calendar checks: no such day, or outside its era
        "2024年2月30日", "2023年2月29日", "令和0年1月1日", "昭和65年1月1日", "2024/13/1", "2/30/2024",
        "February 30", "31 Apr 2024",
        // clock checks
        "24:00", "12:60", "13pm", "午後13時",
        // numbers: versions, decimals, ratios, fractions, runs, money, percentages
        "1.1.3", "3.14", "16:9", "1/2", "3-4", "1234-5678", "12345", "$12.50", "50%", "1 1/2",
        "12:30-1",
        // file names, code and hosts without a domain we know
        "report.pdf", "setup.py", "readme.md", "build.sh", "model.pt", "main.cpp", "photo.jpeg",
        "user.id", "np.array", "localhost:8080", "192.168.0.1", "Note: nothing", "user@example.com",
        // place words and single names
        "市区町村", "東京都", "品川区", "地区", "123 Main St", "100 Main St, Anytown, XX 12345",
        // phrases of kana before 町 or 村 ("this town", "a small village") and a lone particle
        "あの町この町", "この町とあの村", "わたしの町のちいさな村", "田舎町の村人", "隣町の市長",
        // weekday abbreviations that are also words
        "Sun", "Sat", "Wed",
        // the label in front of a number on a business card or a company page
        "TEL:03-1234-5678", "Tel:090-1234-5678", "SMS:09012345678",
    };
    for (const char* text : texts)
        EXPECT_FALSE(firstIn(text).has_value()) << text << " found at " << firstIn(text)->utf16Location;
}

TEST(DataDetector, InvalidBytesAreReadAsReplacementCharacters)
{
    auto result = firstIn("\xFF\xFE 2024/1/2");
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, found(DetectedDataType::date, 3, 8));
    EXPECT_FALSE(firstIn(std::string(100'000, '\x80')).has_value());
}

// The detector is public, so it must cope with texts far beyond the kind detector's limit.
TEST(DataDetector, HugeTextsAreReadOnce)
{
    const std::string closers(500'000, ')');
    EXPECT_FALSE(firstIn("ftp://" + closers).has_value());
    EXPECT_EQ(firstIn("ftp://a" + closers), found(DetectedDataType::link, 0, 7));
    EXPECT_FALSE(firstIn(std::string(500'000, ' ') + "1").has_value());
    std::string numbers;
    for (int i = 0; i < 100'000; ++i)
        numbers += "1-";
    EXPECT_EQ(firstIn("港区" + numbers), found(DetectedDataType::address, 0, 2 + 2 * 99'999 + 1));
}

// Texts made at random from the pieces of dates, spans, links and addresses: every find lies
// within its text, whatever the pieces run into.
TEST(DataDetector, RandomTextsOfPiecesNeverBreakIt)
{
    const std::string pieces[] = {
        "1", "12", "2024", "/", "-", ".", ":", "〜", "から", "まで", "to", " ", "月", "日", "年", "時", "分", "半",
        "午後", "三", "十", "一", "後", "前", "Jan", "Tue", "in", "days", "ago", "(火)", "の", "市", "区", "郡",
        "通", "上る", "みなと", "‐", "−", "ー", "example", "jp", "рф", "日本", "xn--p1ai", "www", "192.168.0.1",
        "\xFF", "\u0301",
    };
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 30);
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += pieces[pick(random)];
        if (auto result = firstIn(text)) {
            EXPECT_GT(result->utf16Length, 0u) << text;
            EXPECT_LE(result->utf16Location + result->utf16Length, text.size()) << text;
        }
    }
}

TEST(DataDetector, DetectorsOfOnesOwnAgreeWithTheSharedOne)
{
    auto own = DataDetector::make();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->firstMatch("明日の15時"), firstIn("明日の15時"));
}

}  // namespace
