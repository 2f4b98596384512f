#include "date_recognizer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ravix::DateRecognizer {

namespace {

// --- the calendar -----------------------------------------------------------------------------

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Without a year, 29 February is allowed: it exists in some year.
int daysInMonth(std::optional<int> year, int month)
{
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2)
        return (!year || isLeapYear(*year)) ? 29 : 28;
    return days[static_cast<std::size_t>(month - 1)];
}

bool isMonth(int month)
{
    return month >= 1 && month <= 12;
}

bool isDay(std::optional<int> year, int month, int day)
{
    return isMonth(month) && day >= 1 && day <= daysInMonth(year, month);
}

// Four-digit years only; 0120-12-31 is a part number, not a date.
bool isYear(int year)
{
    return year >= 1000 && year <= 9999;
}

int dayKey(int year, int month, int day)
{
    return year * 10000 + month * 100 + day;
}

// The modern eras and their first days in the Gregorian calendar. Meiji counts from the start of
// 1868, as the era was proclaimed for the whole year; each era ends the day before the next begins.
struct EraStart {
    int year;
    int month;
    int day;
};

constexpr auto eraNames = std::to_array<std::u32string_view>({U"明治", U"大正", U"昭和", U"平成", U"令和"});
constexpr auto eraStarts = std::to_array<EraStart>({
    {1868, 1, 1},
    {1912, 7, 30},
    {1926, 12, 25},
    {1989, 1, 8},
    {2019, 5, 1},
});
static_assert(eraNames.size() == eraStarts.size());

// Whether the day (or, without a day, any day of the month) lies within the era.
bool isWithinEra(std::size_t era, int year, int month, std::optional<int> day)
{
    const EraStart& start = eraStarts[era];
    const int first = dayKey(start.year, start.month, start.day);
    const int from = dayKey(year, month, day.value_or(daysInMonth(year, month)));
    const int to = dayKey(year, month, day.value_or(1));
    if (from < first)
        return false;
    if (era + 1 < eraStarts.size()) {
        const EraStart& next = eraStarts[era + 1];
        if (to >= dayKey(next.year, next.month, next.day))
            return false;
    }
    return true;
}

// --- words ------------------------------------------------------------------------------------

constexpr auto weekdays =
    std::to_array<std::string_view>({"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"});
constexpr auto weekdayAbbreviations =
    std::to_array<std::string_view>({"sun", "mon", "tue", "tues", "wed", "thu", "thur", "thurs", "fri", "sat"});

constexpr auto monthWords = std::to_array<std::string_view>({
    "january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
    "december", "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep", "sept", "oct", "nov", "dec",
});
constexpr auto monthOfWord = std::to_array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 6, 7, 8, 9, 9, 10, 11, 12});
static_assert(monthOfWord.size() == monthWords.size());

constexpr auto relativeDays = std::to_array<std::string_view>({"today", "tomorrow", "yesterday", "tonight"});
// What counts the units of an offset besides digits: in a week, an hour ago, six days later.
constexpr auto countWords = std::to_array<std::string_view>({
    "a", "an", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
});
// Years counted from the epoch, written after the year (44 BC, 1066 AD, 300 CE) or, for AD, also
// before it (AD 79). Capitals only: "ad" and "bc" in lower case are words.
constexpr auto yearEras = std::to_array<std::string_view>({"bce", "bc", "b.c.e.", "b.c.", "ad", "a.d.", "ce", "c.e."});
constexpr auto leadingYearEras = std::to_array<std::string_view>({"ad", "a.d."});
constexpr auto partsOfDay = std::to_array<std::string_view>({"morning", "afternoon", "evening", "night"});
constexpr auto weekModifiers = std::to_array<std::string_view>({"next", "last", "this"});
constexpr auto calendarUnits = std::to_array<std::string_view>({"week", "weekend", "month", "year"});
constexpr auto offsetUnits = std::to_array<std::string_view>({
    "minutes", "minute", "mins", "min", "hours", "hour", "hrs", "days", "day", "weeks", "week", "months", "month",
    "years", "year",
});
// Longest first where one begins another (明後日 before 明日, あした before あす).
constexpr auto japaneseRelativeDays = std::to_array<std::u32string_view>({
    U"明後日", U"一昨日", U"今日", U"明日", U"昨日", U"本日", U"今朝", U"今夜", U"今晩", U"明朝", U"昨夜",
    U"あさって", U"おととい", U"あした", U"きょう", U"きのう", U"あす", U"けさ", U"こんばん", U"こんや", U"ほんじつ",
    U"さくじつ", U"みょうにち",
});
// Years named relative to today or to a year already given, in front of a month: 今年3月, 同年4月1日.
constexpr auto japaneseRelativeYears = std::to_array<std::u32string_view>(
    {U"再来年", U"今年", U"本年", U"同年", U"昨年", U"去年", U"来年", U"翌年", U"前年"});
// What may follow a day written in kana within a sentence: a particle (あしたは, けさの, こんやも).
constexpr auto kanaDayParticles =
    std::to_array<std::u32string_view>({U"は", U"の", U"に", U"も", U"まで", U"から", U"で", U"ごろ"});
constexpr auto japaneseWeeks = std::to_array<std::u32string_view>({U"再来週", U"来週", U"今週", U"先週"});
constexpr auto japaneseCalendarUnits = std::to_array<std::u32string_view>({
    U"今週末", U"来週末", U"先週末", U"再来週", U"来週", U"今週", U"先週", U"再来月", U"来月", U"今月", U"先月", U"週末",
    U"再来年", U"今年", U"来年", U"昨年", U"去年",
});
constexpr auto japaneseOffsetUnits = std::to_array<std::u32string_view>(
    {U"週間", U"か月", U"ヶ月", U"ヵ月", U"カ月", U"ケ月", U"時間", U"日", U"年", U"分"});
constexpr auto japaneseMeridiems = std::to_array<std::u32string_view>({U"午前", U"午後"});
constexpr auto meridiems = std::to_array<std::string_view>({"am", "pm", "a.m.", "p.m."});
constexpr auto zoneNames =
    std::to_array<std::string_view>({"utc", "gmt", "jst", "est", "edt", "cst", "cdt", "mst", "mdt", "pst", "pdt"});
// What joins the two ends of a span: 1/2-1/5, 10:00〜12:00, 1月2日から5日, Jan 2 to Jan 5.
constexpr auto spanConnectors = std::to_array<std::u32string_view>({U"〜", U"～", U"~", U"-", U"–", U"から"});
constexpr auto englishSpanConnectors = std::to_array<std::string_view>({"to", "through", "until"});

constexpr std::u32string_view japaneseWeekdayChars = U"日月火水木金土";
constexpr std::u32string_view kanjiDigits = U"〇一二三四五六七八九";
// Every character a date or time may begin with, apart from ASCII letters and digits.
constexpr std::u32string_view japaneseStarts =
    U"明大昭平令今昨一再来先午日月火水木金土本週〇二三四五六七八九十同去翌前あおきけこほさみ";
// What leads on to the far end of a span, or ends an open one: 19:00〜, 3月15日～.
constexpr std::u32string_view tildes = U"〜～~";

// --- boundaries -------------------------------------------------------------------------------

// A date may not begin inside a word or a number run (v1.1/2, 3.1:30, 10-2024-01-02).
bool startOk(const TextScanner& s, std::size_t pos)
{
    if (pos == 0)
        return true;
    if (!s.atWordStart(pos))
        return false;
    return !(pos >= 2 && s.isDigit(pos) && isOneOf(s.at(pos - 1), U".:/-") && s.isDigit(pos - 2));
}

// The last thing before pos, blanks aside, is this: the rest of a larger date or time that failed
// its checks (2023年|2月29日, 午後|13時, 31 |Apr 2024), so what starts at pos is not one alone.
bool follows(const TextScanner& s, std::size_t pos, std::u32string_view what)
{
    std::size_t p = pos;
    while (p > 0 && (s.at(p - 1) == U' ' || s.at(p - 1) == U'\t' || s.at(p - 1) == U'\u3000'))
        --p;
    return p >= what.size() && s.literal(p - what.size(), what).has_value();
}

bool followsDigit(const TextScanner& s, std::size_t pos)
{
    std::size_t p = pos;
    while (p > 0 && (s.at(p - 1) == U' ' || s.at(p - 1) == U'\t'))
        --p;
    return p > 0 && s.isDigit(p - 1);
}

struct NumericDay {
    std::size_t end = 0;
    bool fractionLike = false;  // a month and a day without a year that may as well be a fraction
};
std::optional<NumericDay> numericDay(const TextScanner& s, std::size_t pos);

// A day at pos that a dash may lead on to: 1/5, or the month of 3月5日.
bool dayAhead(const TextScanner& s, std::size_t pos)
{
    if (auto month = s.number(pos, 1, 2); month && s.at(month->end) == U'月')
        return true;
    return numericDay(s, pos).has_value();
}

// Nor may it stop inside one (2024-01-0212, 14:30.5, 1/2/2024/3, 12/25%), unless a dash or a
// tilde leads on to the other end of a span (2024/1/2-1/5, 3月4日(火)9:30-3月5日(水)18:00).
Found ending(const TextScanner& s, std::size_t end)
{
    if (!s.atWordEnd(end))
        return std::nullopt;
    if (!s.isDigit(end - 1))
        return end;
    if (s.at(end) == U'%')
        return std::nullopt;
    if (isOneOf(s.at(end), U".:/-") && s.isDigit(end + 1) && !(s.at(end) == U'-' && dayAhead(s, end + 1)))
        return std::nullopt;
    return end;
}

// --- pieces -----------------------------------------------------------------------------------

struct Piece {
    int value = 0;
    std::size_t end = 0;
};

// 三, 十, 十五, 二十, 五十九: kanji numerals up to 99.
std::optional<Piece> kanjiNumber(const TextScanner& s, std::size_t pos)
{
    auto digit = [&s](std::size_t i) -> std::optional<int> {
        const std::size_t at = kanjiDigits.find(s.at(i));
        if (s.at(i) == U'\0' || at == std::u32string_view::npos)
            return std::nullopt;
        return static_cast<int>(at);
    };
    std::size_t p = pos;
    int value = 0;
    const std::optional<int> tens = digit(p);
    if (tens)
        ++p;
    if (s.at(p) != U'十') {
        if (!tens)
            return std::nullopt;
        return Piece{*tens, p};
    }
    value = (tens ? *tens : 1) * 10;
    ++p;
    if (const std::optional<int> ones = digit(p)) {
        value += *ones;
        ++p;
    }
    return Piece{value, p};
}

// Digits, or kanji numerals where the caller allows them.
std::optional<Piece> count(const TextScanner& s, std::size_t pos, std::size_t maxDigits, bool kanji)
{
    if (auto digits = s.number(pos, 1, maxDigits))
        return Piece{digits->value, digits->end};
    if (kanji)
        return kanjiNumber(s, pos);
    return std::nullopt;
}

// 火, 火曜, 火曜日; the bare character only where the caller allows it (inside parentheses).
Found japaneseWeekday(const TextScanner& s, std::size_t pos, bool needsMark)
{
    if (!isOneOf(s.at(pos), japaneseWeekdayChars))
        return std::nullopt;
    if (auto full = s.literal(pos + 1, U"曜日"))
        return full;
    if (auto shortForm = s.character(pos + 1, U'曜'))
        return shortForm;
    if (needsMark)
        return std::nullopt;
    return pos + 1;
}

Found englishWeekday(const TextScanner& s, std::size_t pos, bool abbreviated)
{
    if (auto full = s.oneOfWords(pos, weekdays))
        return full->end;
    if (!abbreviated)
        return std::nullopt;
    if (auto abbreviation = s.oneOfWords(pos, weekdayAbbreviations))
        return s.at(abbreviation->end) == U'.' ? abbreviation->end + 1 : abbreviation->end;
    return std::nullopt;
}

// (火), (火曜日), (Tue) or 火曜日 after a day.
Found weekdaySuffix(const TextScanner& s, std::size_t pos)
{
    const std::size_t p = s.blanks(pos);
    auto open = s.character(p, U'(');
    if (!open)
        return japaneseWeekday(s, p, true);
    const std::size_t q = s.blanks(*open);
    Found inner = japaneseWeekday(s, q, false);
    if (!inner)
        inner = englishWeekday(s, q, true);
    if (!inner)
        return std::nullopt;
    return s.character(s.blanks(*inner), U')');
}

// A day's end, and its end with a weekday after it where one follows.
Found dayWithWeekday(const TextScanner& s, std::size_t dayEnd)
{
    Found best = ending(s, dayEnd);
    if (auto suffix = weekdaySuffix(s, dayEnd))
        best = longer(best, ending(s, *suffix));
    return best;
}

// January, Jan, Jan. (the bare word "may" stays a verb; May is the month).
std::optional<Piece> monthName(const TextScanner& s, std::size_t pos)
{
    auto found = s.oneOfWords(pos, monthWords);
    if (!found)
        return std::nullopt;
    if (monthWords[found->index] == "may" && s.at(pos) == U'm')
        return std::nullopt;
    std::size_t end = found->end;
    if (monthWords[found->index].size() <= 4 && s.at(end) == U'.')
        ++end;
    return Piece{monthOfWord[found->index], end};
}

// 2, 02, 2nd, 23rd.
std::optional<Piece> dayOfMonth(const TextScanner& s, std::size_t pos)
{
    auto digits = s.number(pos, 1, 2);
    if (!digits)
        return std::nullopt;
    for (std::string_view suffix : {"st", "nd", "rd", "th"}) {
        if (auto end = s.word(digits->end, suffix))
            return Piece{digits->value, *end};
    }
    if (s.isWordChar(digits->end))
        return std::nullopt;
    return Piece{digits->value, digits->end};
}

std::optional<Piece> fourDigitYear(const TextScanner& s, std::size_t pos)
{
    auto digits = s.number(pos, 4, 4);
    if (!digits || !isYear(digits->value))
        return std::nullopt;
    return Piece{digits->value, digits->end};
}

// --- times of day -----------------------------------------------------------------------------

// am, pm, a.m., p.m., after optional blanks.
Found meridiem(const TextScanner& s, std::size_t pos)
{
    const std::size_t p = s.blanks(pos);
    if (auto found = s.oneOfWords(p, meridiems))
        return found->end;
    return std::nullopt;
}

// +09:00 or +0900 at pos.
Found offset(const TextScanner& s, std::size_t pos)
{
    if (s.at(pos) != U'+' && s.at(pos) != U'-')
        return std::nullopt;
    int hours = 0;
    int minutes = 0;
    std::size_t end = 0;
    if (auto compact = s.number(pos + 1, 4, 4)) {
        hours = compact->value / 100;
        minutes = compact->value % 100;
        end = compact->end;
    } else if (auto h = s.number(pos + 1, 2, 2); h && s.at(h->end) == U':') {
        auto m = s.number(h->end + 1, 2, 2);
        if (!m)
            return std::nullopt;
        hours = h->value;
        minutes = m->value;
        end = m->end;
    } else {
        return std::nullopt;
    }
    if (hours > 14 || minutes > 59)
        return std::nullopt;
    return end;
}

// JST, UTC, +0900, -05:00 after a clock time. A numeric offset needs a blank before it, as
// 10:30-11:30 is a span of time, not 10:30 eleven and a half hours behind.
Found zone(const TextScanner& s, std::size_t pos)
{
    const std::size_t p = s.blanks(pos);
    if (auto name = s.oneOfWords(p, zoneNames))
        return name->end;
    if ((s.at(p) != U'+' && s.at(p) != U'-') || p == pos)
        return std::nullopt;
    return offset(s, p);
}

// Which edges of a clock time must stand apart from neighbouring numbers. The inner edges of a
// span of time (10:30|-|11:30) need not.
enum class Edges { both, startOnly, endOnly };

struct ClockStart {
    Piece hour;
    bool japaneseMeridiem = false;
    int maxHour = 23;
    bool twelveHour = false;
};

// A clock time's end, and its end with a zone after it.
Found withZone(const TextScanner& s, std::size_t end, Edges edges)
{
    auto finish = [&s, edges](std::size_t at) -> Found {
        return edges == Edges::startOnly ? Found(at) : ending(s, at);
    };
    Found best = finish(end);
    if (auto z = zone(s, end))
        best = longer(best, finish(*z));
    return best;
}

// 14:30, 9:05:30, 3:30 pm, 午後3:30.
Found colonClock(const TextScanner& s, const ClockStart& c, Edges edges)
{
    auto colon = s.character(c.hour.end, U':');
    if (!colon)
        return std::nullopt;
    auto minutes = s.number(*colon, 2, 2);
    if (!minutes || minutes->value > 59)
        return std::nullopt;
    std::size_t end = minutes->end;
    if (auto colon2 = s.character(end, U':')) {
        if (auto seconds = s.number(*colon2, 2, 2); seconds && seconds->value <= 59)
            end = seconds->end;
    }
    if (auto m = c.japaneseMeridiem ? Found() : meridiem(s, end))
        return c.twelveHour ? withZone(s, *m, edges) : Found();
    if (c.hour.value > c.maxHour)
        return std::nullopt;
    return withZone(s, end, edges);
}

// 15時, 午後3時半, 午前10時30分, 三時, 十時十五分, 午前 10 時 30 分, 9時45. 時 followed by 間 is
// a duration (3時間), not a time, and a bare 一時 is as often "for a while".
Found jiClock(const TextScanner& s, const ClockStart& c, bool kanji, Edges edges)
{
    auto ji = s.character(s.blanks(c.hour.end), U'時');
    if (!ji || c.hour.value > c.maxHour || s.at(*ji) == U'間')
        return std::nullopt;
    // A count of units, blanks allowed before it and before its unit (10 時 30 分).
    auto unitCount = [&s, kanji](std::size_t pos, char32_t unit) -> std::optional<Piece> {
        auto n = count(s, s.blanks(pos), 2, kanji);
        if (!n || n->value > 59)
            return std::nullopt;
        auto end = s.character(s.blanks(n->end), unit);
        if (!end)
            return std::nullopt;
        return Piece{n->value, *end};
    };
    std::size_t end = *ji;
    if (auto half = s.character(s.blanks(end), U'半')) {
        end = *half;
    } else if (auto minutes = unitCount(end, U'分')) {
        end = minutes->end;
        if (auto seconds = unitCount(end, U'秒'))
            end = seconds->end;
    } else if (auto bare = s.number(end, 2, 2); bare && bare->value <= 59) {
        // 9時45, as chat and mail write the minutes without their unit.
        end = bare->end;
    }
    if (kanji && c.hour.value == 1 && !c.japaneseMeridiem && end == *ji)
        return std::nullopt;
    return edges == Edges::startOnly ? Found(end) : ending(s, end);
}

// 14:30, 9:05:30, 3:30 pm, 3pm, 15時, 午後3時半, 午前10時30分, 午後三時半, 午後3:30, each with an
// optional zone.
Found clockTime(const TextScanner& s, std::size_t pos, Edges edges = Edges::both)
{
    if (edges != Edges::endOnly && (!startOk(s, pos) || follows(s, pos, U"午前") || follows(s, pos, U"午後")))
        return std::nullopt;
    std::size_t p = pos;
    bool japaneseMeridiem = false;
    if (auto m = s.oneOfLiterals(p, japaneseMeridiems)) {
        p = s.blanks(m->end);
        japaneseMeridiem = true;
    }
    if (auto kanji = kanjiNumber(s, p)) {
        const ClockStart c{*kanji, japaneseMeridiem, japaneseMeridiem ? 12 : 23, false};
        return jiClock(s, c, true, edges);
    }
    auto hour = s.number(p, 1, 2);
    if (!hour)
        return std::nullopt;
    const int h = hour->value;
    const ClockStart c{Piece{h, hour->end}, japaneseMeridiem, japaneseMeridiem ? 12 : 23, h >= 1 && h <= 12};
    Found best = longer(colonClock(s, c, edges), jiClock(s, c, false, edges));
    if (japaneseMeridiem || !c.twelveHour)
        return best;
    if (auto m = meridiem(s, hour->end))
        best = longer(best, withZone(s, *m, edges));
    return best;
}

// 10:00〜12:00, 10:30-11:30, 14時から16時, 3pm to 5pm: a span of time counts as one.
Found clockSpan(const TextScanner& s, std::size_t pos)
{
    auto from = clockTime(s, pos, Edges::startOnly);
    if (!from)
        return std::nullopt;
    const std::size_t p = s.blanks(*from);
    std::optional<std::size_t> to;
    if (auto connector = s.oneOfLiterals(p, spanConnectors))
        to = connector->end;
    else if (auto word = s.oneOfWords(p, englishSpanConnectors); word && p > *from)
        to = s.blanks1(word->end);
    if (!to)
        return std::nullopt;
    return clockTime(s, s.blanks(*to), Edges::endOnly);
}

// 3-5pm, 9 to 11am, 10-11:30 a.m.: a bare hour that shares the meridiem of the span's end.
Found hourSpan(const TextScanner& s, std::size_t pos)
{
    auto twelveHour = [&s](std::size_t at) -> std::optional<TextScanner::Number> {
        auto hour = s.number(at, 1, 2);
        return hour && hour->value >= 1 && hour->value <= 12 ? hour : std::nullopt;
    };
    auto from = startOk(s, pos) ? twelveHour(pos) : std::nullopt;
    if (!from)
        return std::nullopt;
    const std::size_t p = s.blanks(from->end);
    std::optional<std::size_t> to;
    if (auto connector = s.oneOfLiterals(p, spanConnectors); connector && spanConnectors[connector->index] != U"から")
        to = connector->end;
    else if (auto word = s.word(p, "to"); word && p > from->end)
        to = s.blanks1(*word);
    auto hour = to ? twelveHour(s.blanks(*to)) : std::nullopt;
    if (!hour)
        return std::nullopt;
    std::size_t end = hour->end;
    if (s.at(end) == U':') {
        auto minutes = s.number(end + 1, 2, 2);
        if (!minutes || minutes->value > 59)
            return std::nullopt;
        end = minutes->end;
    }
    auto m = meridiem(s, end);
    return m ? withZone(s, *m, Edges::both) : std::nullopt;
}

// A time of day or a span of them.
Found timeOfDay(const TextScanner& s, std::size_t pos)
{
    return longer(longer(clockTime(s, pos), clockSpan(s, pos)), hourSpan(s, pos));
}

// --- days -------------------------------------------------------------------------------------

// The time of an ISO date: T09:30, 09:30:00.123, with Z or an offset, or a blank and a zone name.
Found isoTime(const TextScanner& s, std::size_t pos)
{
    auto hour = s.number(pos, 2, 2);
    if (!hour || hour->value > 23 || s.at(hour->end) != U':')
        return std::nullopt;
    auto minute = s.number(hour->end + 1, 2, 2);
    if (!minute || minute->value > 59)
        return std::nullopt;
    std::size_t end = minute->end;
    auto second = s.at(end) == U':' ? s.number(end + 1, 2, 2) : std::nullopt;
    if (second && second->value <= 59) {
        end = second->end;
        if ((s.at(end) == U'.' || s.at(end) == U',') && s.isDigit(end + 1)) {
            ++end;
            while (s.isDigit(end))
                ++end;
        }
    }
    if (s.at(end) == U'Z')
        return end + 1;
    if (auto zoneOffset = offset(s, end))
        return zoneOffset;
    if (auto b = s.blanks1(end)) {
        if (auto name = s.oneOfWords(*b, zoneNames))
            return name->end;
    }
    return end;
}

// 2024-01-02 with an ISO time: 2024-01-02T09:30, 2024-01-02 09:30:00.123+09:00.
Found isoDate(const TextScanner& s, std::size_t pos)
{
    auto year = fourDigitYear(s, pos);
    if (!year || s.at(year->end) != U'-')
        return std::nullopt;
    auto month = s.number(year->end + 1, 2, 2);
    if (!month || s.at(month->end) != U'-')
        return std::nullopt;
    auto day = s.number(month->end + 1, 2, 2);
    if (!day || !isDay(year->value, month->value, day->value))
        return std::nullopt;
    const char32_t separator = s.at(day->end);
    if (separator != U'T' && separator != U' ')
        return std::nullopt;
    if (auto end = isoTime(s, day->end + 1))
        return ending(s, *end);
    return std::nullopt;
}

// Proper fractions of one digit each (1/2, 3/4) are more often halves and quarters than days,
// and so is anything after a whole number (1 1/2).
bool isFraction(const TextScanner& s, std::size_t pos, const TextScanner::Number& first,
                const TextScanner::Number& second)
{
    const bool oneDigitEach = first.end - pos == 1 && second.end - first.end == 2;
    return (oneDigitEach && first.value < second.value) || followsDigit(s, pos);
}

// One separator (/, - or .) throughout: 2024/1/2, 2013-2-7, 2013.02.07, 1/2/2024 and 05-25-2015
// (month first, or day first when only that reading is a date), 02.07.2013; and a month and a
// day with a slash alone, 12/31, unless they read as a fraction.
std::optional<NumericDay> numericDay(const TextScanner& s, std::size_t pos)
{
    auto first = s.number(pos, 1, 4);
    if (!first || !isOneOf(s.at(first->end), U"/-."))
        return std::nullopt;
    const char32_t separator = s.at(first->end);
    const std::size_t firstDigits = first->end - pos;
    auto second = firstDigits == 3 ? std::nullopt : s.number(first->end + 1, 1, 2);
    if (!second)
        return std::nullopt;
    const bool third = s.at(second->end) == separator;
    if (firstDigits == 4) {
        auto day = third ? s.number(second->end + 1, 1, 2) : std::nullopt;
        if (!day || !isYear(first->value) || !isDay(first->value, second->value, day->value))
            return std::nullopt;
        return NumericDay{day->end, false};
    }
    if (third) {
        auto year = fourDigitYear(s, second->end + 1);
        if (!year || (!isDay(year->value, first->value, second->value) &&
                      !isDay(year->value, second->value, first->value)))
            return std::nullopt;
        return NumericDay{year->end, false};
    }
    if (separator != U'/' || !isDay(std::nullopt, first->value, second->value))
        return std::nullopt;
    return NumericDay{second->end, isFraction(s, pos, *first, *second)};
}

Found withTime(const TextScanner& s, std::size_t dayEnd);

// A numeric day, with an optional weekday after it; a bare month and day that reads as a fraction
// counts only with a weekday or a time (1/2(火), 1/2 10:00).
Found numericDate(const TextScanner& s, std::size_t pos)
{
    auto day = numericDay(s, pos);
    if (!day)
        return std::nullopt;
    Found best;
    if (!day->fractionLike)
        best = ending(s, day->end);
    else if (auto timed = withTime(s, day->end); timed && *timed > day->end)
        best = timed;
    if (auto suffix = weekdaySuffix(s, day->end))
        best = longer(best, ending(s, *suffix));
    return best;
}

// A month name between numbers: 09-JAN-2017, 9/Jan/2017, 2017-Jan-09, and with a year alone,
// Sep-2012.
Found numericMonthDate(const TextScanner& s, std::size_t pos)
{
    auto isSeparator = [&s](std::size_t i) { return isOneOf(s.at(i), U"-/."); };
    if (auto month = monthName(s, pos); month && isSeparator(month->end)) {
        auto year = fourDigitYear(s, month->end + 1);
        return year ? ending(s, year->end) : std::nullopt;
    }
    auto first = s.number(pos, 1, 4);
    if (!first || !isSeparator(first->end))
        return std::nullopt;
    const char32_t separator = s.at(first->end);
    auto month = monthName(s, first->end + 1);
    if (!month || s.at(month->end) != separator)
        return std::nullopt;
    auto last = s.number(month->end + 1, 1, 4);
    if (!last)
        return std::nullopt;
    const bool yearFirst = first->end - pos == 4;
    const std::size_t lastDigits = last->end - (month->end + 1);
    if (yearFirst ? lastDigits > 2 : (first->end - pos > 2 || lastDigits != 4))
        return std::nullopt;
    const int year = yearFirst ? first->value : last->value;
    const int day = yearFirst ? last->value : first->value;
    if (!isYear(year) || !isDay(year, month->value, day))
        return std::nullopt;
    return ending(s, last->end);
}

// 2024年1月2日, 令和6年1月2日, 令和元年5月1日, 2024年1月, 1月2日, each with an optional weekday.
Found japaneseDate(const TextScanner& s, std::size_t pos)
{
    std::size_t p = pos;
    std::optional<int> year;
    std::optional<std::size_t> era;
    bool relativeYear = false;
    if (auto eraName = s.oneOfLiterals(p, eraNames)) {
        era = eraName->index;
        std::size_t q = s.blanks(eraName->end);
        int eraYear = 0;
        if (s.at(q) == U'元') {
            eraYear = 1;
            ++q;
        } else if (auto n = s.number(q, 1, 2); n && n->value >= 1) {
            eraYear = n->value;
            q = n->end;
        } else {
            return std::nullopt;
        }
        q = s.blanks(q);
        if (s.at(q) != U'年')
            return std::nullopt;
        year = eraStarts[*era].year + eraYear - 1;
        p = s.blanks(q + 1);
    } else if (auto y = fourDigitYear(s, p); y && s.at(y->end) == U'年') {
        year = y->value;
        p = s.blanks(y->end + 1);
    } else if (auto relative = s.oneOfLiterals(p, japaneseRelativeYears)) {
        // 今年3月, 同年の4月1日: a month of a year the reader knows, so its day is checked as
        // one without a year.
        relativeYear = true;
        p = s.blanks(s.at(relative->end) == U'の' ? relative->end + 1 : relative->end);
    }

    if (!year && !relativeYear && follows(s, pos, U"年"))
        return std::nullopt;
    auto month = s.number(p, 1, 2);
    if (!month || s.at(month->end) != U'月' || !isMonth(month->value))
        return std::nullopt;
    const std::size_t monthEnd = month->end + 1;
    std::optional<int> day;
    std::size_t end = monthEnd;
    const std::size_t dayPos = year || relativeYear ? s.blanks(monthEnd) : monthEnd;
    if (auto d = s.number(dayPos, 1, 2); d && s.at(d->end) == U'日') {
        day = d->value;
        end = d->end + 1;
    }
    if (!day && !year && !relativeYear)
        return std::nullopt;
    if (day && !isDay(year, month->value, *day))
        return std::nullopt;
    if (era && !isWithinEra(*era, *year, month->value, day))
        return std::nullopt;
    return day ? dayWithWeekday(s, end) : ending(s, end);
}

// ", 2024", " 2024" or ",2024" after a day or a month.
std::optional<Piece> yearAfter(const TextScanner& s, std::size_t at)
{
    std::size_t q = at;
    if (s.at(q) == U',')
        ++q;
    q = s.blanks(q);
    if (q == at)
        return std::nullopt;
    return fourDigitYear(s, q);
}

// The year of Tue Jan 2 14:30:00 JST 2024: after the clock.
Found yearAfterClock(const TextScanner& s, std::size_t dayEnd, const Piece& month, const Piece& day)
{
    auto b = s.blanks1(dayEnd);
    auto clock = b ? clockTime(s, *b) : std::nullopt;
    auto b2 = clock ? s.blanks1(*clock) : std::nullopt;
    auto year = b2 ? fourDigitYear(s, *b2) : std::nullopt;
    if (!year || !isDay(year->value, month.value, day.value))
        return std::nullopt;
    return ending(s, year->end);
}

// January 2, 2024; Jan 2; January 2024; and Tue Jan 2 14:30:00 JST 2024.
Found monthFirstDate(const TextScanner& s, const Piece& month)
{
    Found best;
    if (auto year = yearAfter(s, month.end))
        best = ending(s, year->end);
    auto blank = s.blanks1(month.end);
    auto day = blank ? dayOfMonth(s, *blank) : std::nullopt;
    if (!day || !isDay(std::nullopt, month.value, day->value))
        return best;
    std::size_t dayEnd = day->end;
    // Jan 2-5: the last day of a span within the month.
    if (isOneOf(s.at(dayEnd), U"-–")) {
        auto last = dayOfMonth(s, dayEnd + 1);
        if (last && last->value > day->value && isDay(std::nullopt, month.value, last->value))
            dayEnd = last->end;
    }
    best = longer(best, ending(s, dayEnd));
    if (auto year = yearAfter(s, dayEnd); year && isDay(year->value, month.value, day->value))
        best = longer(best, ending(s, year->end));
    return longer(best, yearAfterClock(s, day->end, month, *day));
}

// 2 Jan 2024; 2nd of January.
Found dayFirstDate(const TextScanner& s, std::size_t pos)
{
    auto day = dayOfMonth(s, pos);
    auto blank = day ? s.blanks1(day->end) : std::nullopt;
    if (!blank)
        return std::nullopt;
    std::size_t q = *blank;
    if (auto of = s.word(q, "of")) {
        auto b = s.blanks1(*of);
        if (!b)
            return std::nullopt;
        q = *b;
    }
    auto month = monthName(s, q);
    if (!month || !isDay(std::nullopt, month->value, day->value))
        return std::nullopt;
    Found best = ending(s, month->end);
    if (auto year = yearAfter(s, month->end); year && isDay(year->value, month->value, day->value))
        best = longer(best, ending(s, year->end));
    return best;
}

// 2018 March 18, 2023 Oct 31st: the year first, as some sites and logs write it.
Found yearFirstDate(const TextScanner& s, std::size_t pos)
{
    auto year = fourDigitYear(s, pos);
    auto b1 = year ? s.blanks1(year->end) : std::nullopt;
    auto month = b1 ? monthName(s, *b1) : std::nullopt;
    auto b2 = month ? s.blanks1(month->end) : std::nullopt;
    auto day = b2 ? dayOfMonth(s, *b2) : std::nullopt;
    if (!day || !isDay(year->value, month->value, day->value))
        return std::nullopt;
    return ending(s, day->end);
}

// 44 BC, 1066 AD, 300 CE, AD 79: a year of the common era or before it.
Found epochYear(const TextScanner& s, std::size_t pos)
{
    auto capitalEra = [&s](std::size_t at, std::span<const std::string_view> eras) -> Found {
        auto era = s.oneOfWords(at, eras);
        if (!era)
            return std::nullopt;
        for (std::size_t i = at; i < era->end; ++i) {
            if (s.isLetter(i) && !s.isUpper(i))
                return std::nullopt;
        }
        return era->end;
    };
    if (auto era = capitalEra(pos, leadingYearEras)) {
        auto blank = s.blanks1(*era);
        auto year = blank ? s.number(*blank, 1, 4) : std::nullopt;
        return year && year->value >= 1 ? ending(s, year->end) : std::nullopt;
    }
    auto year = s.number(pos, 1, 4);
    auto blank = year && year->value >= 1 ? s.blanks1(year->end) : std::nullopt;
    auto era = blank ? capitalEra(*blank, yearEras) : std::nullopt;
    return era ? ending(s, *era) : std::nullopt;
}

// A weekday in front of a day, with an optional comma: "Tuesday, January 2, 2024", "Tue 2024/1/2".
std::optional<std::size_t> leadingWeekday(const TextScanner& s, std::size_t pos)
{
    auto weekday = englishWeekday(s, pos, true);
    if (!weekday)
        return std::nullopt;
    std::size_t q = *weekday;
    if (s.at(q) == U',')
        ++q;
    return s.blanks1(q);
}

// English dates, with or without a weekday in front.
Found englishDate(const TextScanner& s, std::size_t pos)
{
    const std::optional<std::size_t> afterWeekday = leadingWeekday(s, pos);
    const std::size_t p = afterWeekday.value_or(pos);
    if (auto month = monthName(s, p); month && (afterWeekday || !followsDigit(s, pos)))
        return monthFirstDate(s, *month);
    Found best = longer(dayFirstDate(s, p), yearFirstDate(s, p));
    if (afterWeekday)
        best = longer(best, longer(numericDate(s, p), numericMonthDate(s, p)));
    return best;
}

// 5, a, an, six: the count of an English offset.
Found englishCount(const TextScanner& s, std::size_t pos)
{
    if (auto n = s.number(pos, 1, 3))
        return n->end;
    if (auto word = s.oneOfWords(pos, countWords))
        return word->end;
    return std::nullopt;
}

// 3日後, 2週間前, 三日後, 1ヶ月後; in 5 days, 2 weeks ago, 3 days from now, 5 days later, in a
// week, an hour ago, a month from now.
Found countedOffset(const TextScanner& s, std::size_t pos)
{
    if (auto n = count(s, pos, 3, true)) {
        auto unit = s.oneOfLiterals(n->end, japaneseOffsetUnits);
        if (unit && isOneOf(s.at(unit->end), U"後前"))
            return ending(s, unit->end + 1);
    }
    const bool in = s.word(pos, "in").has_value();
    std::size_t p = pos;
    if (in) {
        auto b = s.blanks1(pos + 2);
        if (!b)
            return std::nullopt;
        p = *b;
    }
    auto n = englishCount(s, p);
    auto b = n ? s.blanks1(*n) : std::nullopt;
    auto unit = b ? s.oneOfWords(*b, offsetUnits) : std::nullopt;
    if (!unit)
        return std::nullopt;
    if (in)
        return ending(s, unit->end);
    auto b2 = s.blanks1(unit->end);
    if (!b2)
        return std::nullopt;
    if (auto word = s.oneOfWords(*b2, std::to_array<std::string_view>({"ago", "later"})))
        return ending(s, word->end);
    auto from = s.word(*b2, "from");
    auto b3 = from ? s.blanks1(*from) : std::nullopt;
    auto now = b3 ? s.word(*b3, "now") : std::nullopt;
    return now ? ending(s, *now) : std::nullopt;
}

// today, tonight, tomorrow morning, this evening, next week, last month, next Monday.
Found englishRelativeDay(const TextScanner& s, std::size_t pos)
{
    Found best;
    if (auto relative = s.oneOfWords(pos, relativeDays)) {
        best = relative->end;
        auto blank = s.blanks1(relative->end);
        if (auto part = blank && relative->index != 3 ? s.oneOfWords(*blank, partsOfDay) : std::nullopt)
            best = part->end;
    }
    auto modifier = s.oneOfWords(pos, weekModifiers);
    auto blank = modifier ? s.blanks1(modifier->end) : std::nullopt;
    if (!blank)
        return best;
    best = longer(best, englishWeekday(s, *blank, true));
    if (auto unit = s.oneOfWords(*blank, calendarUnits))
        best = longer(best, unit->end);
    if (auto part = s.oneOfWords(*blank, partsOfDay); part && modifier->index == 2)
        best = longer(best, part->end);
    return best;
}

// A day written in kana stands alone, or before a particle: きょう but not きょうだい, こんばん
// but not the greeting こんばんは, あす but not あすか.
bool standsAlone(const TextScanner& s, std::size_t pos, std::size_t end)
{
    if (s.classes().isHiragana(s.before(pos)))
        return false;
    if (!s.classes().isHiragana(s.at(end)))
        return true;
    if (s.at(end) == U'は' && s.literal(pos, U"こんばん"))
        return false;
    return s.oneOfLiterals(end, kanaDayParticles).has_value();
}

// 今日, 本日, 今朝, あした, けさ, 来週, 来月, 今年, 月曜日, 来週月曜, 来週の月曜日.
Found japaneseRelativeDay(const TextScanner& s, std::size_t pos)
{
    Found best;
    if (auto relative = s.oneOfLiterals(pos, japaneseRelativeDays);
        relative && (!s.classes().isHiragana(s.at(pos)) || standsAlone(s, pos, relative->end)))
        best = relative->end;
    if (auto unit = s.oneOfLiterals(pos, japaneseCalendarUnits))
        best = longer(best, unit->end);
    if (auto week = s.oneOfLiterals(pos, japaneseWeeks)) {
        std::size_t q = week->end;
        if (s.at(q) == U'の')
            ++q;
        best = longer(best, japaneseWeekday(s, q, true));
    }
    return longer(best, japaneseWeekday(s, pos, true));
}

// Sunday morning, Fri evening, Tuesday of next week: a weekday with the part of the day, or with
// the week it falls in.
Found weekdayWithPart(const TextScanner& s, std::size_t pos)
{
    auto weekday = englishWeekday(s, pos, true);
    auto blank = weekday ? s.blanks1(*weekday) : std::nullopt;
    if (!blank)
        return std::nullopt;
    if (auto part = s.oneOfWords(*blank, partsOfDay))
        return part->end;
    auto of = s.word(*blank, "of");
    auto b1 = of ? s.blanks1(*of) : std::nullopt;
    auto modifier = b1 ? s.oneOfWords(*b1, weekModifiers) : std::nullopt;
    auto b2 = modifier ? s.blanks1(modifier->end) : std::nullopt;
    return b2 ? s.word(*b2, "week") : std::nullopt;
}

// Weekdays and words for days, relative to today, in both languages.
Found weekdayOrRelativeDay(const TextScanner& s, std::size_t pos)
{
    Found best = longer(englishRelativeDay(s, pos), englishWeekday(s, pos, false));
    best = longer(best, weekdayWithPart(s, pos));
    // A short weekday alone is too often a word (Sun, Sat, Wed); with a time it names a day.
    if (auto weekday = englishWeekday(s, pos, true)) {
        if (auto blank = s.blanks1(*weekday))
            best = longer(best, timeOfDay(s, *blank));
    }
    best = longer(best, japaneseRelativeDay(s, pos));
    if (best)
        return ending(s, *best);
    return best;
}

// A day may carry a time: "2024/1/2 14:30", "Jan 2, 2024 at 3pm", "1月2日(火)15時", "明日の午後3時",
// "12/9の16:00".
Found withTime(const TextScanner& s, std::size_t dayEnd)
{
    Found best = dayEnd;
    auto timeAt = [&](std::size_t p) { best = longer(best, timeOfDay(s, p)); };
    std::size_t afterComma = dayEnd;
    if (s.at(dayEnd) == U',')
        afterComma = s.blanks(dayEnd + 1);
    const std::optional<std::size_t> blank = s.blanks1(dayEnd);
    if (blank || afterComma != dayEnd) {
        const std::size_t p = blank.value_or(afterComma);
        timeAt(p);
        auto at = s.word(p, "at");
        if (auto b = at ? s.blanks1(*at) : std::nullopt)
            timeAt(*b);
    }
    if (s.at(dayEnd) == U'の')
        timeAt(dayEnd + 1);
    // Japanese days run straight on into the time; ASCII digits and letters need a separator.
    if (!s.isWordChar(dayEnd - 1))
        timeAt(dayEnd);
    return best;
}

// A time may name its day after it: "3pm tomorrow", "10:00 today".
Found withDay(const TextScanner& s, std::size_t timeEnd)
{
    if (auto blank = s.blanks1(timeEnd)) {
        if (auto day = s.oneOfWords(*blank, relativeDays))
            return day->end;
    }
    return timeEnd;
}

// The day forms, each with an optional time after it.
Found dayAndTime(const TextScanner& s, std::size_t pos)
{
    Found best;
    for (auto form : {isoDate, numericDate, numericMonthDate, japaneseDate, englishDate, weekdayOrRelativeDay}) {
        if (auto end = form(s, pos))
            best = longer(best, withTime(s, *end));
    }
    if (auto offsetEnd = countedOffset(s, pos))
        best = longer(best, *offsetEnd);
    return longer(best, epochYear(s, pos));
}

// The far end of a span: another day, perhaps with its time, only the day of the month (1月2日〜5日,
// Jan 2-5), or a time on the same day.
Found spanEnd(const TextScanner& s, std::size_t pos)
{
    Found best = longer(dayAndTime(s, pos), clockTime(s, pos, Edges::endOnly));
    // Here a month and a day are a day, whatever fraction they could be.
    if (auto day = numericDay(s, pos); day && day->fractionLike) {
        if (auto end = dayWithWeekday(s, day->end))
            best = longer(best, withTime(s, *end));
    }
    if (auto day = s.number(pos, 1, 2); day && day->value >= 1 && day->value <= 31) {
        if (s.at(day->end) == U'日')
            best = longer(best, withTime(s, *dayWithWeekday(s, day->end + 1)));
        else
            best = longer(best, ending(s, day->end));
    }
    return best;
}

// Two days, or two days with their times, as one span: 2024/1/2-1/5, 1月2日〜1月5日, 1月2日から5日まで,
// Jan 2 to Jan 5, 2024-01-02 10:00 - 2024-01-03 12:00.
Found daySpan(const TextScanner& s, std::size_t firstEnd)
{
    const std::size_t p = s.blanks(firstEnd);
    std::optional<std::size_t> to;
    if (auto connector = s.oneOfLiterals(p, spanConnectors))
        to = s.blanks(connector->end);
    else if (auto word = s.oneOfWords(p, englishSpanConnectors); word && p > firstEnd)
        to = s.blanks1(word->end);
    auto end = to ? spanEnd(s, *to) : std::nullopt;
    if (!end)
        return std::nullopt;
    if (auto made = s.literal(*end, U"まで"))
        return made;
    return end;
}

// 19:00〜, 3月15日(土)～: a span with its far end left open, as event pages announce a start.
// Only where no far end was meant: a number or a word after the tilde is one that failed.
Found openSpan(const TextScanner& s, std::size_t end)
{
    const std::size_t p = s.blanks(end);
    if (!isOneOf(s.at(p), tildes))
        return std::nullopt;
    const std::size_t after = s.blanks(p + 1);
    if (s.isDigit(after) || s.isLetter(after))
        return std::nullopt;
    return p + 1;
}

}  // namespace

std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos)
{
    const char32_t c = s.at(pos);
    if (!s.isDigit(pos) && !s.isLetter(pos) && !isOneOf(c, japaneseStarts))
        return std::nullopt;
    if (!startOk(s, pos))
        return std::nullopt;
    Found best = dayAndTime(s, pos);
    if (best)
        best = longer(best, daySpan(s, *best));
    if (auto time = timeOfDay(s, pos))
        best = longer(best, withDay(s, *time));
    if (best)
        best = longer(best, openSpan(s, *best));
    return best;
}

}  // namespace ravix::DateRecognizer
