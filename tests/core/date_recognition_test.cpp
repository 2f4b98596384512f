// Dates and times as people copy them from mail, chat and web pages, through the kind detector
// (width transform included) and, where the range matters, through the data detector.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ravix/clip_kind.h"
#include "ravix/data_detector.h"
#include "ravix/kind_detector.h"

using namespace ravix;

namespace {

std::string kindOf(const std::string& text)
{
    return std::string(ClipKinds::rawValue(KindDetector::detect(text)));
}

void expectDates(const std::vector<std::string>& texts)
{
    for (const std::string& text : texts)
        EXPECT_EQ(kindOf(text), "date") << text;
}

void expectText(const std::vector<std::string>& texts)
{
    for (const std::string& text : texts)
        EXPECT_EQ(kindOf(text), "text") << text;
}

// The find in a sentence, as (start, length) in UTF-16 units, when it is a date.
std::optional<std::pair<std::size_t, std::size_t>> dateIn(const std::string& text)
{
    const std::optional<DetectedData> found = DataDetector::shared()->firstMatch(text);
    if (!found || found->type != DetectedDataType::date)
        return std::nullopt;
    return std::pair{found->utf16Location, found->utf16Length};
}

TEST(DateRecognition, LeapDaysFollowTheCalendar)
{
    // every fourth year, but not a century unless it divides by 400
    expectDates({"2000年2月29日", "2000/2/29", "29 Feb 2000", "2024年2月29日"});
    expectText({"1900年2月29日", "2100/2/29", "Feb 29, 2023", "2023年2月29日"});
    // without a year, 29 February exists (in some year); the 30th never does
    expectDates({"2月29日", "2/29", "Feb 29", "29 February", "今年2月29日"});
    expectText({"2月30日", "Feb 30", "同年2月30日"});
}

TEST(DateRecognition, KanjiNumeralsCountTheirTens)
{
    // 十 alone is ten: 十一時 is eleven o'clock, not the "for a while" of a bare 一時
    expectDates({"十時", "十一時", "午後十時", "十時十五分", "二十三時", "午前十時半"});
    // and 十三 is thirteen, which no morning or afternoon hour is
    expectText({"午後十三時", "午前十五時", "二十五時", "一時"});
}

TEST(DateRecognition, DurationsAreNoTimesOfDay)
{
    // 時間 is a number of hours, also with blanks before it; only 後 or 前 makes it a day
    for (const std::string text : {"移動に2時間かかります", "所要時間は1時間30分です", "作業 3 時間", "十時間以上",
                                   "待ち時間 2時間半"}) {
        EXPECT_EQ(dateIn(text), std::nullopt) << text;
    }
    expectDates({"3時間後", "2週間前", "1時間前"});
}

TEST(DateRecognition, JapaneseFamilies)
{
    // a month of this, that or the previous year
    expectDates({"今年4月15日", "今年の11月3日（月）", "本年6月30日", "本年9月", "同年10月20日", "同年の2月",
                 "昨年12月1日", "来年の3月"});
    // a day with its weekday in brackets and a time, as a range or with its end left open, in
    // either width
    expectDates({"６月３日（火）１３：００－６月４日（水）１７：３０", "6月3日(火)13:00-6月4日(水)17:30",
                 "９月１２日（金）１０：００～１２：００", "11/8(土)9:30〜11/9(日)16:00", "７月２０日（日）１９：００～",
                 "2月14日(金) 18:30〜21:00"});
    // 午前 and 午後 with blanks around the hour, of either width
    expectDates({"午後 4時", "午前 11 時", "午後　２時　１５分", "午前 8 時半", "午後 7:30", "午後 6 時 〜 午後 8 時"});
    // the minutes after 時 without their unit
    expectDates({"8月9日 14時20", "10時45", "12月1日(月) 9時05", "明日 7時30", "3月3日 17時00〜18時30"});
    // days relative to today written in kana
    expectDates({"けさ", "こんばん", "ほんじつ", "こんや", "さくじつ", "みょうにち"});
}

TEST(DateRecognition, EnglishFamilies)
{
    // offsets counted with a word or a number
    expectDates({"in a week", "an hour from now", "2 months ago", "in six weeks", "a year ago", "10 minutes from now",
                 "four days later"});
    // a weekday of a week, or with the part of the day
    expectDates({"Friday of this week", "Monday of last week", "wednesday of next week", "saturday afternoon",
                 "Monday night", "Friday evening", "Sun morning"});
    // years before and of the common era
    expectDates({"753 BC", "AD 800", "1492 AD", "2000 CE", "480 BCE", "79 A.D."});
    // the year first
    expectDates({"2019 July 4", "2023 Oct 31", "2021 February 28th"});
    // a span of hours on a weekday, the first hour sharing the last one's am or pm
    expectDates({"Wednesday 1pm-3pm", "Tue 2-4pm", "Saturday 10:00-14:00", "Thursday 9am to 11am",
                 "Mon 8:30am - 5:00pm", "Friday 11-12:30 pm"});
}

// As many texts as the dates above, that look like them at first sight and are none.
TEST(DateRecognition, LookalikesStayText)
{
    expectText({
        // prices
        "¥2,480", "$7.99", "€15", "1,200円", "3,000円（税別）", "£4.50", "USD 120", "980円〜", "税込 1,650円",
        // versions
        "v2.4.1", "version 10.2", "Android 14", "build 2024.3", "1.2.0-rc1", "Ver. 3.1", "iOS 18.2", "release 5.10.3",
        "Python 3.11.4",
        // scores
        "3-0", "2対0", "スコア 3-1", "final 98-87", "7-2 win", "6-4, 7-5", "21-18で勝利", "2勝1敗",
        // ratios
        "4:3", "1:1", "3対7", "75%", "2.35:1", "1/3", "50:50", "比率 3:2",
        // fragments of telephone numbers
        "045-123", "03-1234", "内線 5678", "090-12", "0120-45", "+81 3", "ext. 12", "03 5555",
        // durations and kanji numerals
        "1時間30分", "十分", "三時間", "2時間半", "十時間", "所要 3 時間", "五分五分", "1日3回",
        // words of dates without one
        "an hour", "a week", "Sunday best", "CE mark", "3 Ad", "3 months free", "4.5 stars", "2.5 days", "page 3-5",
        "no. 12",
    });
}

TEST(DateRecognition, KanaDaysStandApartFromWords)
{
    // before a particle they are days; inside a word or the evening greeting they are not
    EXPECT_EQ(dateIn("けさは寒いね"), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_EQ(dateIn("ほんじつの営業"), (std::pair<std::size_t, std::size_t>{0, 4}));
    for (const std::string text : {"こんばんは", "きょうだい", "あすかさん", "こんやく指輪", "おけさ"})
        EXPECT_EQ(dateIn(text), std::nullopt) << text;
}

}  // namespace
