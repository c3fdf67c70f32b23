/*
 * Writes a pair of values as one reply line of fixed layout. measurementReply takes the manual
 * range or asks autoRangeFor for one, scales both values with countsAt and joins the fields; if
 * either value does not fit, the overflow reply goes out instead.
 */
#include "sim/measurement_reply.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// The sign is kept apart from the digits so that the zeros go between them: -184 becomes "-0184".
// Zero is written with a plus.
std::string signedCounts(long counts) {
  std::string digits = std::to_string(std::labs(counts));
  if (digits.size() < 4) {
    digits.insert(0, 4 - digits.size(), '0');
  }
  return (counts < 0 ? "-" : "+") + digits;
}

char digit(int range) {
  return static_cast<char>('0' + range);
}

}  // namespace

long countsAt(double value, int range) {
  // At range 4 the factor is 100, so 18.4 becomes 1840 counts. The limit is 9999.5 because
  // anything from there on would round to five digits.
  const double counts = value * std::pow(10.0, 6 - range);
  // Far beyond the range (or not a number, from an absurd setting): one count
  // too many, which every caller takes as an overflow.
  if (!(std::fabs(counts) < kMostCounts + 0.5)) {
    return counts < 0 ? -(kMostCounts + 1) : kMostCounts + 1;
  }
  return std::lround(counts);
}

int autoRangeFor(double first, double second) {
  for (int range = 0; range <= kHighestRange; ++range) {
    if (std::labs(countsAt(first, range)) <= kMostCounts &&
        std::labs(countsAt(second, range)) <= kMostCounts) {
      return range;
    }
  }
  return -1;
}

std::string measurementReply(double first, double second, int manualRange, bool lastOfSeries,
                             double noise) {
  int range = manualRange;
  if (manualRange == kAutoRange) {
    range = autoRangeFor(first, second);
    if (range < 0) {
      return overflowReply(kHighestRange);
    }
  }
  const long a = countsAt(first, range);
  const long b = countsAt(second, range);
  // An automatic range has already passed this test in autoRangeFor, so this catches values too
  // large for a manual range.
  if (std::labs(a) > kMostCounts || std::labs(b) > kMostCounts) {
    return overflowReply(range);
  }
  // One count of the last digit plus the noise, against the larger value.
  const double larger = static_cast<double>(std::max({std::labs(a), std::labs(b), 1L}));
  const double noiseCounts = noise * std::pow(10.0, 6 - range);
  // With 1367 counts and no noise this is 100 / 1367, printed as " 0.1%". The cap keeps the number
  // four characters wide when both values are 0, where it would be 100.0.
  const double percent = std::min(99.9, 100.0 * (1.0 + noiseCounts) / larger);
  char tail[16];
  std::snprintf(tail, sizeof tail, "%4.1f%%", percent);
  std::string reply = "GR";
  reply += digit(range);
  reply += "M* ";
  reply += signedCounts(a);
  reply += ' ';
  reply += signedCounts(b);
  reply += ' ';
  reply += manualRange == kAutoRange ? 'A' : 'M';
  reply += digit(range);
  reply += lastOfSeries ? '|' : ' ';
  reply += tail;
  reply += '\r';
  return reply;
}

std::string overflowReply(int range) {
  std::string reply = "GR";
  reply += digit(range);
  reply += "M#E OVERFLOW\r";
  return reply;
}

std::string measurementErrorReply(int range) {
  std::string reply = "GR";
  reply += digit(range);
  reply += "M#E Measurement error\r";
  return reply;
}

}  // namespace sim
