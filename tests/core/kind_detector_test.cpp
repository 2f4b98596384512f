#include "ravix/kind_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ravix/clip_kind.h"

using namespace ravix;

namespace {

struct Case {
    std::string text;
    ClipKind kind;
};

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::string kindName(ClipKind kind)
{
    return std::string(ClipKinds::rawValue(kind));
}

void expectKinds(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(kindName(KindDetector::detect(c.text)), kindName(c.kind)) << "text: " << c.text;
}

TEST(KindDetector, StepsInOrder)
{
    expectKinds({
        // e-mail, around blanks and line breaks, and in full width
        {"  \n user.name+tag@example.co.jp \r\n", ClipKind::email},
        {"ｕｓｅｒ＠ｅｘａｍｐｌｅ．ｃｏｍ", ClipKind::email},
        {"user@example.c", ClipKind::text},
        // URL: any letter case in the scheme; no blank allowed
        {"HTTPS://Example.com/path?q=1", ClipKind::url},
        {"http://example.com", ClipKind::url},
        {"https://example.com と書いてある", ClipKind::text},
        // postal codes reach their test before the telephone and number tests
        {"100-0001", ClipKind::postalCode},
        {"〒100-0001", ClipKind::postalCode},
        {"〒 100-0001", ClipKind::postalCode},
        {"1000001", ClipKind::postalCode},
        {"０１２３４５６", ClipKind::postalCode},
        // telephone digit rule
        {"03-1234-5678", ClipKind::phone},
        {"090-1234-5678", ClipKind::phone},
        {"０９０－１２３４－５６７８", ClipKind::phone},
        {"(03) 1234-5678", ClipKind::text},      // the rule looks at the first character only
        {"+81 90 1234 5678", ClipKind::phone},
        {"+1 23", ClipKind::text},
        {"+1234567890123456", ClipKind::text},  // 16 digits
        {"+123456789012345", ClipKind::phone},  // 15 digits
        {"+1234567890", ClipKind::phone},       // 10 digits
        {"+123456789", ClipKind::text},         // 9 digits
        {"0120-12-345", ClipKind::text},         // 9 digits, and hyphens are no number
        {"1234-5678", ClipKind::text},           // neither + nor 0 in front
        // numbers
        {"12345678", ClipKind::number},
        {"0312345678", ClipKind::phone},
        {"1234567890", ClipKind::number},
        {"1,234,567.89", ClipKind::number},
        {"1.5", ClipKind::number},
        {"1.5.2", ClipKind::text},
        {"12345", ClipKind::number},
        // the address test
        {"東京都港区六本木6-10-1", ClipKind::address},
        {"横浜市中区山下町1-2", ClipKind::address},
        {"大阪府堺市", ClipKind::address},
        {"神奈川県の海", ClipKind::text},  // a prefecture without any city suffix
        // empty and blank
        {"", ClipKind::text},
        {" \t\r\n\u3000\u2028\u0085", ClipKind::text},
    });
}

TEST(KindDetector, AddressTest)
{
    EXPECT_TRUE(KindDetector::looksLikeAddress("東京都港区六本木6-10-1"));
    EXPECT_TRUE(KindDetector::looksLikeAddress("横浜市中区山下町1-2"));
    EXPECT_TRUE(KindDetector::looksLikeAddress("札幌市中央区北1条西2丁目"));
    EXPECT_FALSE(KindDetector::looksLikeAddress("横浜市中区"));     // no block number, no prefecture
    EXPECT_FALSE(KindDetector::looksLikeAddress("港区赤坂"));
    EXPECT_FALSE(KindDetector::looksLikeAddress("6-10-1"));

    // A sentence ending, in either width, rules an address out whatever else the text holds.
    EXPECT_FALSE(KindDetector::looksLikeAddress("東京都港区六本木6-10-1に住んでいます。"));
    EXPECT_FALSE(KindDetector::looksLikeAddress("東京都港区六本木6-10-1に住んでいます｡"));

    // 149 characters pass; 150 do not.
    const std::string address = "東京都港区六本木6-10-1";  // 14 characters
    const std::string at149 = address + repeated("ア", 135);
    EXPECT_TRUE(KindDetector::looksLikeAddress(at149));
    EXPECT_FALSE(KindDetector::looksLikeAddress(at149 + "ア"));
}

// The width transform turns 。 into ｡ before the address test runs; the test must still see a
// sentence there, or an address followed by a sentence would be called an address.
TEST(KindDetector, SentenceAfterAnAddressIsTextThroughDetect)
{
    expectKinds({
        {"東京都港区六本木6-10-1に住んでいます。", ClipKind::text},
        {"東京都港区六本木6-10-1。", ClipKind::text},
        {"横浜市中区山下町1-2で会いましょう。よろしく", ClipKind::text},
    });
}

TEST(KindDetector, LengthLimits)
{
    // 500 user-perceived characters still pass; 501 are text before any test runs.
    expectKinds({
        {repeated("1", 500), ClipKind::number},
        {repeated("1", 501), ClipKind::text},
        {"  " + repeated("1", 500) + "\n", ClipKind::number},  // counted after trimming
        {repeated("１", 500), ClipKind::number},                // and after the width transform
    });
    // Clusters count, not code points: an address with a long tail of combining marks is still
    // a few characters long.
    expectKinds({{"東京都港区" + repeated("\u0301", 3000), ClipKind::address}});
}

TEST(KindDetector, NeverFailsOnHugeOrBrokenInput)
{
    expectKinds({
        {std::string(1'000'000, 'a'), ClipKind::text},
        {repeated("東京都港区六本木6-10-1 ", 50'000), ClipKind::text},
        {repeated("\u0301", 300'000), ClipKind::text},           // one cluster of marks only
        {repeated("\xED\xA0\x80", 1000), ClipKind::text},        // lone surrogates, as bytes
        {"\xFF\xFE\xC3", ClipKind::text},
        {std::string("03-1234-5678\0", 13), ClipKind::text},
        {repeated("\U0001F1EF\U0001F1F5", 501), ClipKind::text},  // 501 flags
    });
}

// Step 10: only a find that covers the whole text decides the kind.
TEST(KindDetector, DataDetectorDecidesTheRest)
{
    expectKinds({
        // Japanese dates and times
        {"2024年1月2日", ClipKind::date},
        {"２０２４年１月２日（火）", ClipKind::date},
        {"1月2日", ClipKind::date},
        {"令和6年1月2日", ClipKind::date},
        {"令和元年5月1日", ClipKind::date},
        {"平成31年4月30日", ClipKind::date},
        {"昭和64年1月7日", ClipKind::date},
        {"2024年1月2日 14:30", ClipKind::date},
        {"1月2日(火)15時", ClipKind::date},
        {"午後3時", ClipKind::date},
        {"午前10時30分", ClipKind::date},
        {"10:00〜12:00", ClipKind::date},
        {"14時から16時", ClipKind::date},
        {"２０２４年１月２日（火）１０：００～１２：００", ClipKind::date},
        {"明日", ClipKind::date},
        {"明後日", ClipKind::date},
        {"昨日", ClipKind::date},
        {"今日", ClipKind::date},
        {"明日の午後3時", ClipKind::date},
        {"来週の月曜日", ClipKind::date},
        {"金曜日", ClipKind::date},
        // English and numeric dates and times
        {"2024/1/2", ClipKind::date},
        {"2024-01-02", ClipKind::date},
        {"2024-01-02T09:30:00Z", ClipKind::date},
        {"2024-01-02 09:30:00.250+09:00", ClipKind::date},
        {"1/2/2024", ClipKind::date},
        {"January 2, 2024", ClipKind::date},
        {"Tuesday, January 2, 2024 at 3:00 PM", ClipKind::date},
        {"2 Jan 2024", ClipKind::date},
        {"Jan 2", ClipKind::date},
        {"Tue, 02 Jan 2024 14:30:00 +0900", ClipKind::date},
        {"Monday", ClipKind::date},
        {"Sat 10am", ClipKind::date},
        {"next Monday", ClipKind::date},
        {"14:30", ClipKind::date},
        {"3pm", ClipKind::date},
        {"tomorrow at 3pm", ClipKind::date},
        {"today", ClipKind::date},
        {"yesterday", ClipKind::date},
        // links the URL test left
        {"ftp://files.example.com/pub/report.pdf", ClipKind::url},
        {"mailto:info@example.co.jp", ClipKind::url},
        {"www.example.com", ClipKind::url},
        {"example.co.jp", ClipKind::url},
        {"ｅｘａｍｐｌｅ．ｃｏｍ／ｐａｔｈ", ClipKind::url},
        {"example.com:8080/path?q=1#top", ClipKind::url},
        {"bit.ly/3xYz", ClipKind::url},
        // addresses the address test missed
        {"横浜市中区", ClipKind::address},
        {"さいたま市浦和区", ClipKind::address},
        {"〒150-0002 渋谷2-21-1", ClipKind::address},
        {"1600 Amphitheatre Parkway, Mountain View, CA 94043", ClipKind::address},
        {"350 5th Ave, Suite 300\nNew York, NY 10118", ClipKind::address},

        // what must stay text: a find with more words around it ...
        {"2024年1月2日に会議", ClipKind::text},
        {"Meeting on January 2, 2024", ClipKind::text},
        {"Jan 2 works for me", ClipKind::text},
        {"明日は雨", ClipKind::text},
        {"明日香", ClipKind::text},
        {"see www.example.com", ClipKind::text},
        {"横浜市中区で会いましょう", ClipKind::text},
        // ... invalid calendar dates ...
        {"2024年2月30日", ClipKind::text},
        {"2023年2月29日", ClipKind::text},
        {"平成31年5月1日", ClipKind::text},
        {"令和元年4月30日", ClipKind::text},
        {"2024-13-01", ClipKind::text},
        {"25:00", ClipKind::text},
        // ... numbers that are no dates ...
        {"1.1.3", ClipKind::text},
        {"v2.0.1", ClipKind::text},
        {"3-4", ClipKind::text},
        {"12/25", ClipKind::text},
        {"16:9", ClipKind::text},
        {"50%", ClipKind::text},
        {"$12.50", ClipKind::text},
        {"¥1,000", ClipKind::text},
        {"1,000円", ClipKind::text},
        {"3時間", ClipKind::text},
        {"0120-12-34", ClipKind::text},
        {"ＴＥＬ：０３－１２３４－５６７８", ClipKind::text},  // a label and a number, no link
        // ... file names and code that are no links ...
        {"report.pdf", ClipKind::text},
        {"main.cpp", ClipKind::text},
        {"readme.md", ClipKind::text},
        {"setup.py", ClipKind::text},
        {"build.sh", ClipKind::text},
        {"photo.jpeg", ClipKind::text},
        {"user.id", ClipKind::text},
        {"console.log", ClipKind::text},
        {"192.168.0.1", ClipKind::text},
        // ... and plain sentences and words
        {"お疲れ様です", ClipKind::text},
        {"了解しました。", ClipKind::text},
        {"Hello, world", ClipKind::text},
        {"I may go", ClipKind::text},
        {"東京都", ClipKind::text},
        {"市区町村", ClipKind::text},
        {"123 Main St", ClipKind::text},
    });
}

TEST(KindDetector, SafeFromSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<ClipKind> kinds(8, ClipKind::image);
    for (std::size_t i = 0; i < kinds.size(); ++i)
        threads.emplace_back([&kinds, i] { kinds[i] = KindDetector::detect("2024年1月2日"); });
    for (std::thread& t : threads)
        t.join();
    for (ClipKind kind : kinds)
        EXPECT_EQ(kind, ClipKind::date);
}

}  // namespace
