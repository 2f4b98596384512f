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

constexpr auto relativeDays = std::to_array<std::string_view>({"today", "tomorrow", "yesterday"});
constexpr auto weekModifiers = std::to_array<std::string_view>({"next", "last", "this"});
constexpr auto japaneseRelativeDays =
    std::to_array<std::u32string_view>({U"明後日", U"一昨日", U"今日", U"明日", U"昨日"});
constexpr auto japaneseWeeks = std::to_array<std::u32string_view>({U"再来週", U"来週", U"今週", U"先週"});
constexpr auto japaneseMeridiems = std::to_array<std::u32string_view>({U"午前", U"午後"});
constexpr auto meridiems = std::to_array<std::string_view>({"am", "pm", "a.m.", "p.m."});
constexpr auto zoneNames =
    std::to_array<std::string_view>({"utc", "gmt", "jst", "est", "edt", "cst", "cdt", "mst", "mdt", "pst", "pdt"});

constexpr std::u32string_view japaneseWeekdayChars = U"日月火水木金土";
// Every character a date or time may begin with, apart from ASCII letters and digits.
constexpr std::u32string_view japaneseStarts = U"明大昭平令今昨一再来先午日月火水木金土";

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

// Nor may it stop inside one (2024-01-0212, 14:30.5, 1/2/2024/3, 12/25%).
Found ending(const TextScanner& s, std::size_t end)
{
    if (!s.atWordEnd(end))
        return std::nullopt;
    if (s.isDigit(end - 1)) {
        if (isOneOf(s.at(end), U".:/-") && s.isDigit(end + 1))
            return std::nullopt;
        if (s.at(end) == U'%')
            return std::nullopt;
    }
    return end;
}

// --- pieces -----------------------------------------------------------------------------------

struct Piece {
    int value = 0;
    std::size_t end = 0;
};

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
    if (auto open = s.character(p, U'(')) {
        const std::size_t q = s.blanks(*open);
        Found inner = japaneseWeekday(s, q, false);
        if (!inner)
            inner = englishWeekday(s, q, true);
        if (!inner)
            return std::nullopt;
        return s.character(s.blanks(*inner), U')');
    }
    return japaneseWeekday(s, p, true);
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

// 14:30, 9:05:30, 3:30 pm, 3pm, 15時, 午後3時半, 午前10時30分, 午後3:30, each with an optional zone.
Found clockTime(const TextScanner& s, std::size_t pos, Edges edges = Edges::both)
{
    if (edges != Edges::endOnly && (!startOk(s, pos) || follows(s, pos, U"午前") || follows(s, pos, U"午後")))
        return std::nullopt;
    auto finish = [&s, edges](std::size_t end) -> Found {
        return edges == Edges::startOnly ? Found(end) : ending(s, end);
    };
    std::size_t p = pos;
    bool japaneseMeridiem = false;
    if (auto m = s.oneOfLiterals(p, japaneseMeridiems)) {
        p = s.blanks(m->end);
        japaneseMeridiem = true;
    }
    auto hour = s.number(p, 1, 2);
    if (!hour)
        return std::nullopt;
    const int h = hour->value;
    const bool twelveHour = h >= 1 && h <= 12;
    const int maxHour = japaneseMeridiem ? 12 : 23;
    Found best;

    if (auto colon = s.character(hour->end, U':')) {
        auto minutes = s.number(*colon, 2, 2);
        if (minutes && minutes->value <= 59) {
            std::size_t end = minutes->end;
            if (auto colon2 = s.character(end, U':')) {
                if (auto seconds = s.number(*colon2, 2, 2); seconds && seconds->value <= 59)
                    end = seconds->end;
            }
            Found clock;
            if (auto m = japaneseMeridiem ? Found() : meridiem(s, end)) {
                if (twelveHour)
                    clock = m;
            } else if (h <= maxHour) {
                clock = end;
            }
            if (clock) {
                best = longer(best, finish(*clock));
                if (auto z = zone(s, *clock))
                    best = longer(best, finish(*z));
            }
        }
    }
    if (!japaneseMeridiem && twelveHour) {
        if (auto m = meridiem(s, hour->end)) {
            best = longer(best, finish(*m));
            if (auto z = zone(s, *m))
                best = longer(best, finish(*z));
        }
    }
    // 時 followed by 間 is a duration (3時間), not a time.
    if (auto ji = s.character(hour->end, U'時'); ji && h <= maxHour && s.at(*ji) != U'間') {
        std::size_t end = *ji;
        if (auto half = s.character(end, U'半')) {
            end = *half;
        } else if (auto minutes = s.number(end, 1, 2); minutes && minutes->value <= 59 && s.at(minutes->end) == U'分') {
            end = minutes->end + 1;
            if (auto seconds = s.number(end, 1, 2); seconds && seconds->value <= 59 && s.at(seconds->end) == U'秒')
                end = seconds->end + 1;
        }
        best = longer(best, finish(end));
    }
    return best;
}

// 10:00〜12:00, 10:30-11:30, 14時から16時: a span of time counts as one.
Found clockSpan(const TextScanner& s, std::size_t pos)
{
    static constexpr auto connectors = std::to_array<std::u32string_view>({U"〜", U"~", U"-", U"–", U"から"});
    auto from = clockTime(s, pos, Edges::startOnly);
    if (!from)
        return std::nullopt;
    auto connector = s.oneOfLiterals(s.blanks(*from), connectors);
    if (!connector)
        return std::nullopt;
    return clockTime(s, s.blanks(connector->end), Edges::endOnly);
}

// A time of day or a span of them.
Found timeOfDay(const TextScanner& s, std::size_t pos)
{
    return longer(clockTime(s, pos), clockSpan(s, pos));
}

// --- days -------------------------------------------------------------------------------------

// 2024-01-02, optionally with an ISO time: 2024-01-02T09:30, 2024-01-02 09:30:00.123+09:00.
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
    Found best = ending(s, day->end);
    if (auto suffix = weekdaySuffix(s, day->end))
        best = longer(best, ending(s, *suffix));

    const char32_t separator = s.at(day->end);
    if (separator != U'T' && separator != U' ')
        return best;
    auto hour = s.number(day->end + 1, 2, 2);
    if (!hour || hour->value > 23 || s.at(hour->end) != U':')
        return best;
    auto minute = s.number(hour->end + 1, 2, 2);
    if (!minute || minute->value > 59)
        return best;
    std::size_t end = minute->end;
    if (s.at(end) == U':') {
        if (auto second = s.number(end + 1, 2, 2); second && second->value <= 59) {
            end = second->end;
            if ((s.at(end) == U'.' || s.at(end) == U',') && s.isDigit(end + 1)) {
                ++end;
                while (s.isDigit(end))
                    ++end;
            }
        }
    }
    if (s.at(end) == U'Z') {
        ++end;
    } else if (auto zoneOffset = offset(s, end)) {
        end = *zoneOffset;
    }
    return longer(best, ending(s, end));
}

// 2024/1/2, 1/2/2024 (month first, or day first when only that reading is a date), and 1/2 when a
// weekday follows (1/2(火)); a bare 1/2 is a fraction.
Found slashDate(const TextScanner& s, std::size_t pos)
{
    auto first = s.number(pos, 1, 4);
    if (!first || s.at(first->end) != U'/')
        return std::nullopt;
    const std::size_t firstDigits = first->end - pos;
    if (firstDigits == 3)
        return std::nullopt;
    auto second = s.number(first->end + 1, 1, 2);
    if (!second)
        return std::nullopt;

    std::optional<std::size_t> dayEnd;
    bool needsWeekday = false;
    if (firstDigits == 4) {
        if (s.at(second->end) != U'/')
            return std::nullopt;
        auto third = s.number(second->end + 1, 1, 2);
        if (!third || !isYear(first->value) || !isDay(first->value, second->value, third->value))
            return std::nullopt;
        dayEnd = third->end;
    } else if (s.at(second->end) == U'/') {
        auto year = fourDigitYear(s, second->end + 1);
        if (!year)
            return std::nullopt;
        if (!isDay(year->value, first->value, second->value) && !isDay(year->value, second->value, first->value))
            return std::nullopt;
        dayEnd = year->end;
    } else {
        if (!isDay(std::nullopt, first->value, second->value))
            return std::nullopt;
        dayEnd = second->end;
        needsWeekday = true;
    }

    Found best;
    if (!needsWeekday)
        best = ending(s, *dayEnd);
    if (auto suffix = weekdaySuffix(s, *dayEnd))
        best = longer(best, ending(s, *suffix));
    return best;
}

// 2024年1月2日, 令和6年1月2日, 令和元年5月1日, 2024年1月, 1月2日, each with an optional weekday.
Found japaneseDate(const TextScanner& s, std::size_t pos)
{
    std::size_t p = pos;
    std::optional<int> year;
    std::optional<std::size_t> era;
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
    }

    if (!year && follows(s, pos, U"年"))
        return std::nullopt;
    auto month = s.number(p, 1, 2);
    if (!month || s.at(month->end) != U'月' || !isMonth(month->value))
        return std::nullopt;
    const std::size_t monthEnd = month->end + 1;
    std::optional<int> day;
    std::size_t end = monthEnd;
    const std::size_t dayPos = year ? s.blanks(monthEnd) : monthEnd;
    if (auto d = s.number(dayPos, 1, 2); d && s.at(d->end) == U'日') {
        day = d->value;
        end = d->end + 1;
    }
    if (!day && !year)
        return std::nullopt;
    if (day && !isDay(year, month->value, *day))
        return std::nullopt;
    if (era && !isWithinEra(*era, *year, month->value, day))
        return std::nullopt;

    Found best = ending(s, end);
    if (day) {
        if (auto suffix = weekdaySuffix(s, end))
            best = longer(best, ending(s, *suffix));
    }
    return best;
}

// January 2, 2024; Jan 2; 2 Jan 2024; 2nd of January; January 2024; with an optional weekday in
// front (Tuesday, January 2, 2024; Tue, 02 Jan 2024) and the clock-then-year order of
// Tue Jan 2 14:30:00 JST 2024.
Found englishDate(const TextScanner& s, std::size_t pos)
{
    std::size_t p = pos;
    if (auto weekday = englishWeekday(s, p, true)) {
        std::size_t q = *weekday;
        if (s.at(q) == U',')
            ++q;
        auto blank = s.blanks1(q);
        if (!blank)
            return std::nullopt;
        p = *blank;
    }

    // ", 2024", " 2024" or ",2024" after a day or a month.
    auto yearAfter = [&s](std::size_t at) -> std::optional<Piece> {
        std::size_t q = at;
        if (s.at(q) == U',')
            ++q;
        q = s.blanks(q);
        if (q == at)
            return std::nullopt;
        return fourDigitYear(s, q);
    };

    Found best;
    if (auto month = monthName(s, p); month && (p > pos || !followsDigit(s, pos))) {
        if (auto blank = s.blanks1(month->end)) {
            if (auto day = dayOfMonth(s, *blank); day && isDay(std::nullopt, month->value, day->value)) {
                best = ending(s, day->end);
                if (auto year = yearAfter(day->end); year && isDay(year->value, month->value, day->value))
                    best = longer(best, ending(s, year->end));
                if (auto b = s.blanks1(day->end)) {
                    if (auto clock = clockTime(s, *b)) {
                        if (auto b2 = s.blanks1(*clock)) {
                            if (auto year = fourDigitYear(s, *b2); year && isDay(year->value, month->value, day->value))
                                best = longer(best, ending(s, year->end));
                        }
                    }
                }
            }
        }
        if (auto year = yearAfter(month->end))
            best = longer(best, ending(s, year->end));
        return best;
    }

    auto day = dayOfMonth(s, p);
    if (!day)
        return std::nullopt;
    auto blank = s.blanks1(day->end);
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
    best = ending(s, month->end);
    if (auto year = yearAfter(month->end); year && isDay(year->value, month->value, day->value))
        best = longer(best, ending(s, year->end));
    return best;
}

// Monday, next Monday, today, tomorrow, yesterday, 月曜日, 来週月曜, 来週の月曜日, 今日, 明日, 明後日, 昨日.
Found weekdayOrRelativeDay(const TextScanner& s, std::size_t pos)
{
    Found best;
    if (auto relative = s.oneOfWords(pos, relativeDays))
        best = relative->end;
    if (auto modifier = s.oneOfWords(pos, weekModifiers)) {
        if (auto blank = s.blanks1(modifier->end))
            best = longer(best, englishWeekday(s, *blank, true));
    }
    best = longer(best, englishWeekday(s, pos, false));
    // A short weekday alone is too often a word (Sun, Sat, Wed); with a time it names a day.
    if (auto weekday = englishWeekday(s, pos, true)) {
        if (auto blank = s.blanks1(*weekday))
            best = longer(best, timeOfDay(s, *blank));
    }
    if (auto relative = s.oneOfLiterals(pos, japaneseRelativeDays))
        best = longer(best, relative->end);
    if (auto week = s.oneOfLiterals(pos, japaneseWeeks)) {
        std::size_t q = week->end;
        if (s.at(q) == U'の')
            ++q;
        best = longer(best, japaneseWeekday(s, q, true));
    }
    best = longer(best, japaneseWeekday(s, pos, true));
    if (best)
        return ending(s, *best);
    return best;
}

// A day may carry a time: "2024/1/2 14:30", "Jan 2, 2024 at 3pm", "1月2日(火)15時", "明日の午後3時".
Found withTime(const TextScanner& s, std::size_t dayEnd)
{
    Found best = dayEnd;
    auto timeAt = [&](std::size_t p) { best = longer(best, timeOfDay(s, p)); };
    std::size_t afterComma = dayEnd;
    if (s.at(dayEnd) == U',')
        afterComma = s.blanks(dayEnd + 1);
    if (auto blank = s.blanks1(dayEnd); blank || afterComma != dayEnd) {
        const std::size_t p = blank ? *blank : afterComma;
        timeAt(p);
        if (auto at = s.word(p, "at")) {
            if (auto b = s.blanks1(*at))
                timeAt(*b);
        }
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

}  // namespace

std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos)
{
    const char32_t c = s.at(pos);
    if (!s.isDigit(pos) && !s.isLetter(pos) && !isOneOf(c, japaneseStarts))
        return std::nullopt;
    if (!startOk(s, pos))
        return std::nullopt;
    Found best;
    for (auto form : {isoDate, slashDate, japaneseDate, englishDate, weekdayOrRelativeDay}) {
        if (auto end = form(s, pos))
            best = longer(best, withTime(s, *end));
    }
    if (auto time = timeOfDay(s, pos))
        best = longer(best, withDay(s, *time));
    return best;
}

}  // namespace ravix::DateRecognizer
