#pragma once

// Finds dates and times of day in copied text, Japanese and English: calendar dates in the
// common written forms (2024年1月2日, 令和6年1月2日, 今年3月4日, 2024/1/2, 02.07.2013, 05-25-2015,
// 09-JAN-2017, 2024-01-02T09:30:00Z, January 2, 2024, 2 Jan 2024, 2018 March 18, 12/31, 44 BC),
// weekdays (Sunday morning, Tuesday of next week), words for days relative to today (明日, 今夜,
// あした, けさ, tonight, next week), counted offsets (3日後, in 5 days, a month from now), times
// (14:30, 午後3時, 午後 3 時, 午後三時半, 9時45, 3pm), a time after a day, and spans of either
// (1月2日〜5日, 3月4日(火)9:30-3月5日(水)18:00, Jan 2 to Jan 5, 10:00-12:00, 2-4pm), or with the
// far end left open (19:00〜). Every candidate is checked against the calendar (month lengths,
// leap years, the spans of the Japanese eras) and must stand apart from surrounding numbers, so
// versions, decimals, fractions and number runs are never taken for dates.

#include <cstddef>
#include <optional>

#include "text_scanner.h"

namespace ravix::DateRecognizer {

// The end of the longest date or time that starts at pos, when one does.
std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos);

}  // namespace ravix::DateRecognizer
