#pragma once

// Finds dates and times of day in copied text, Japanese and English: calendar dates in the
// common written forms (2024年1月2日, 令和6年1月2日, 2024/1/2, 2024-01-02T09:30:00Z, 1/2/2024,
// January 2, 2024, 2 Jan 2024), weekdays, words such as 明日 or tomorrow, and times (14:30,
// 午後3時, 3pm), with a time allowed after a day. Every candidate is checked against the calendar
// (month lengths, leap years, the spans of the Japanese eras) and must stand apart from
// surrounding numbers, so versions, decimals and number runs are never taken for dates.

#include <cstddef>
#include <optional>

#include "text_scanner.h"

namespace ravix::DateRecognizer {

// The end of the longest date or time that starts at pos, when one does.
std::optional<std::size_t> matchAt(const TextScanner& s, std::size_t pos);

}  // namespace ravix::DateRecognizer
