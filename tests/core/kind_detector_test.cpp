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
        // numeric days in every order and with every separator, month names among numbers, a
        // weekday in front
        {"02.07.2013", ClipKind::date},
        {"05-25-2015", ClipKind::date},
        {"2013-2-7", ClipKind::date},
        {"2024.01.02", ClipKind::date},
        {"12/31", ClipKind::date},  // ... while a valid month and day is a day
        {"7/24", ClipKind::date},
        {"Sep-2012", ClipKind::date},
        {"09-JAN-2017", ClipKind::date},
        {"2017-Jan-09", ClipKind::date},
        {"Tue 2024/1/2", ClipKind::date},
        {"Tuesday, 02.07.2013", ClipKind::date},
        // ISO forms with a time and a zone; a day, の and a time; times in kanji numerals
        {"2024-01-02 09:30 JST", ClipKind::date},
        {"2024-01-02T09:30:00 UTC", ClipKind::date},
        {"12/9の16:00", ClipKind::date},
        {"1/2 10:00～12:00", ClipKind::date},
        {"午後三時半", ClipKind::date},
        {"十時十五分", ClipKind::date},
        {"午前十一時", ClipKind::date},
        // spans of days and of days with times
        {"2024/1/2-1/5", ClipKind::date},
        {"2024/1/2〜2024/1/5", ClipKind::date},
        {"1月2日～5日", ClipKind::date},
        {"1月2日(月)〜5日(金)", ClipKind::date},
        {"1月2日から5日まで", ClipKind::date},
        {"Jan 2 - Jan 5", ClipKind::date},
        {"Jan 2-5, 2024", ClipKind::date},
        {"January 2 to January 5, 2024", ClipKind::date},
        {"2024-01-02 10:00 - 2024-01-03 12:00", ClipKind::date},
        {"3pm to 5pm", ClipKind::date},
        // words for days, relative to today, and counted offsets
        {"本日", ClipKind::date},
        {"今朝", ClipKind::date},
        {"今夜8時", ClipKind::date},
        {"きょう", ClipKind::date},
        {"あした", ClipKind::date},
        {"来週", ClipKind::date},
        {"今週末", ClipKind::date},
        {"tonight", ClipKind::date},
        {"this morning", ClipKind::date},
        {"tomorrow evening", ClipKind::date},
        {"next week", ClipKind::date},
        {"3日後", ClipKind::date},
        {"2週間前", ClipKind::date},
        {"三日後", ClipKind::date},
        {"1ヶ月後", ClipKind::date},
        {"in 5 days", ClipKind::date},
        {"2 weeks ago", ClipKind::date},
        {"3 days from now", ClipKind::date},
        // links the URL test left
        {"ftp://files.example.com/pub/report.pdf", ClipKind::url},
        {"mailto:info@example.co.jp", ClipKind::url},
        {"www.example.com", ClipKind::url},
        {"example.co.jp", ClipKind::url},
        {"ｅｘａｍｐｌｅ．ｃｏｍ／ｐａｔｈ", ClipKind::url},
        {"example.com:8080/path?q=1#top", ClipKind::url},
        {"bit.ly/3xYz", ClipKind::url},
        // every top-level domain in use, internationalized names in both forms, dotted addresses
        // with a port or a path
        {"nimbra.photography/about", ClipKind::url},
        {"https://shop.example.store", ClipKind::url},
        {"www.example.photography", ClipKind::url},
        {"example.рф", ClipKind::url},
        {"例え.みんな", ClipKind::url},
        {"example.xn--p1ai", ClipKind::url},
        {"日本語.jp", ClipKind::url},
        {"お名前.com/ja/", ClipKind::url},
        {"münchen.de", ClipKind::url},
        {"xn--wgv71a119e.jp", ClipKind::url},
        {"192.168.0.1:8080", ClipKind::url},
        {"10.0.0.1/admin/login", ClipKind::url},
        // addresses the address test missed
        {"横浜市中区", ClipKind::address},
        {"さいたま市浦和区", ClipKind::address},
        {"横浜市　中区", ClipKind::address},  // copied with a blank between city and ward
        {"札幌市 中央区", ClipKind::address},
        {"〒150-0002 渋谷2-21-1", ClipKind::address},
        {"1600 Amphitheatre Parkway, Mountain View, CA 94043", ClipKind::address},
        {"350 5th Ave, Suite 300\nNew York, NY 10118", ClipKind::address},
        // without their prefecture, with the dashes people type (which the address test misses):
        // wards, district towns, names partly in kana, Kyoto's streets
        {"横浜市西区みなとみらい2‐2‐1 ランドマークタワー", ClipKind::address},
        {"横浜市中区 山下町1−2", ClipKind::address},
        {"南あわじ市灘1−2−3", ClipKind::address},
        {"あきる野市瀬戸岡1ー2ー3", ClipKind::address},
        {"松戸市小金きよしケ丘3‐4", ClipKind::address},
        {"夕張郡長沼町西５線北1‐2‐3", ClipKind::address},
        {"旭川市８条通1−2", ClipKind::address},
        {"千葉市美浜区中瀬ワールドビジネスガーデン1ー2ー3", ClipKind::address},
        {"京都市中京区河原町通三条上る下丸屋町390", ClipKind::address},
        {"京都市下京区烏丸通塩小路下ル東塩小路町721-1", ClipKind::address},
        {"京都市中京区烏丸通御池東入る", ClipKind::address},
        {"京都市東山区四条通大和大路西入中之町", ClipKind::address},

        // what must stay text: a find with more words around it ...
        {"2024年1月2日に会議", ClipKind::text},
        {"Meeting on January 2, 2024", ClipKind::text},
        {"Jan 2 works for me", ClipKind::text},
        {"明日は雨", ClipKind::text},
        {"明日香", ClipKind::text},
        {"see www.example.com", ClipKind::text},
        {"横浜市中区で会いましょう", ClipKind::text},
        {"明日は横浜市中区へ行く", ClipKind::text},
        {"大阪市内で3−4人", ClipKind::text},
        {"横浜市内では2‐3件", ClipKind::text},
        {"このまちのみなさん1‐2", ClipKind::text},
        {"京都の通りを上る", ClipKind::text},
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
        {"1/2", ClipKind::text},  // a month and a day that read as well as a fraction ...
        {"3/4", ClipKind::text},
        {"1 1/2", ClipKind::text},
        {"16:9", ClipKind::text},
        {"50%", ClipKind::text},
        {"$12.50", ClipKind::text},
        {"¥1,000", ClipKind::text},
        {"1,000円", ClipKind::text},
        {"3時間", ClipKind::text},
        {"一時停止", ClipKind::text},
        {"一時", ClipKind::text},  // "for a while" as often as one o'clock
        {"v2024.01.02", ClipKind::text},
        {"2024.01.02.1", ClipKind::text},
        {"10-2024-01-02", ClipKind::text},
        {"1/2-3/4-5/6", ClipKind::text},
        {"2024/1/2-1/5-1/8", ClipKind::text},
        {"in 5 days or so", ClipKind::text},
        {"きょうだい", ClipKind::text},
        {"Jan 5-2", ClipKind::text},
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
        {"1.2.3.4.5:80", ClipKind::text},
        {"256.1.1.1:80", ClipKind::text},
        {"self.user.name", ClipKind::text},  // .name is a domain, but a bare chain of words is code
        {"app.run", ClipKind::text},
        {"nimbra.photography", ClipKind::text},
        {"詳細はexample.jp", ClipKind::text},
        {"example.notadomain/path", ClipKind::text},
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
