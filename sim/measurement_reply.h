// The text of the instrument's measurement replies. A result is written as
//   "GR4M* +0184 +1367 A4| 0.1%"
// "G", "R" and the range digit, "M", the marker "*", the two values as a sign and
// four digits in units of 10^(range - 6), the range letter ("A" auto, "M" manual)
// and digit, the vertical bar on the last result of a series (a blank on the
// others), and the relative uncertainty of the larger value in per cent. A value
// that does not fit four digits even at range 6, or at a manual range, gives the
// error reply "GR6M#E OVERFLOW". Every reply ends with a carriage return.
#pragma once

#include <string>

namespace sim {

inline constexpr int kAutoRange = -1;
inline constexpr int kHighestRange = 6;
inline constexpr int kMostCounts = 9999;

// The lowest range 0..6 at which both values fit four digits; -1 when none does.
int autoRangeFor(double first, double second);

// The value in counts of a range: value * 10^(6 - range), rounded half away from 0.
long countsAt(double value, int range);

// The reply to a measurement with both values in instrument units. manualRange is
// 0..6 or kAutoRange; noise is the reading's noise level in instrument units.
std::string measurementReply(double first, double second, int manualRange, bool lastOfSeries,
                             double noise);

// The overflow reply at a range (the range used, 6 in auto range).
std::string overflowReply(int range);

// The error reply of a measurement that failed.
std::string measurementErrorReply(int range);

}  // namespace sim
