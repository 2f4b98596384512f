#pragma once

// Points in time are seconds since 2001-01-01 00:00:00 UTC as a double, kept exactly:
// clip equality and the stored forms depend on the full value.

#include <functional>

namespace ravix {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
inline constexpr double unixToReferenceSeconds = 978307200.0;

// Where "now" comes from; tests give a clock of their own.
using Clock = std::function<double()>;

double systemNow();

}  // namespace ravix
