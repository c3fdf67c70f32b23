/*
 * Checks the text line that measurementReply builds from two readings, a range, a flag for the
 * last result and a noise level. The rows fix the layout, the choice of range and the point where
 * a reading becomes an overflow.
 */
#include "sim/measurement_reply.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MeasurementReply, LayoutRangeAndOverflow) {
  struct Case {
    double first, second;
    int range;
    bool last;
    const char* want;
  };
  // Range r shows a reading times 10^(6 - r): 13.67 at range 4 is 1367, at range 6 it is 14. Auto
  // range takes the lowest range where the larger reading stays within 9999 after rounding, so
  // 9999.49 fits and -9999.5 does not. The percentage matches one count over the length of the
  // rounded pair: 1 / hypot(2, 14) is 7.1%.
  const Case cases[] = {
      {1.84, 13.67, sim::kAutoRange, true, "GR4M* +0184 +1367 A4| 0.1%\r"},
      {1.84, 13.67, sim::kAutoRange, false, "GR4M* +0184 +1367 A4  0.1%\r"},
      {-22.4, -4.9, sim::kAutoRange, true, "GR4M* -2240 -0490 A4| 0.0%\r"},
      {-22.4, -4.9, 5, true, "GR5M* -0224 -0049 M5| 0.4%\r"},
      {0.0, 0.0, sim::kAutoRange, true, "GR0M* +0000 +0000 A0|99.9%\r"},
      {0.009999, 0.0, sim::kAutoRange, true, "GR0M* +9999 +0000 A0| 0.0%\r"},
      {0.01, 0.0, sim::kAutoRange, true, "GR1M* +1000 +0000 A1| 0.1%\r"},
      {9999.0, 1.0, sim::kAutoRange, true, "GR6M* +9999 +0001 A6| 0.0%\r"},
      {10000.0, 1.0, sim::kAutoRange, true, "GR6M#E OVERFLOW\r"},
      {1.84, 13.67, 6, true, "GR6M* +0002 +0014 M6| 7.1%\r"},
      {1.84, 13.67, 2, true, "GR2M#E OVERFLOW\r"},
      {9999.49, 1.0, sim::kAutoRange, true, "GR6M* +9999 +0001 A6| 0.0%\r"},
      {-9999.5, 1.0, sim::kAutoRange, true, "GR6M#E OVERFLOW\r"},
      // Readings of absurd settings (a gain near 0, an enormous specimen).
      {1e300, 1.0, sim::kAutoRange, true, "GR6M#E OVERFLOW\r"},
      {-1e300, 1.0, 3, true, "GR3M#E OVERFLOW\r"},
      {HUGE_VAL, 1.0, sim::kAutoRange, true, "GR6M#E OVERFLOW\r"},
      {NAN, 1.0, sim::kAutoRange, true, "GR6M#E OVERFLOW\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::measurementReply(c.first, c.second, c.range, c.last, 0), c.want)
        << c.first << " " << c.second << " range " << c.range;
  }
}

TEST(MeasurementReply, NoiseWidensThePercent) {
  // At range 4 a noise of 0.1 is 10 counts; with the one count of rounding, 11 / 1379 gives 0.8%.
  EXPECT_EQ(sim::measurementReply(1.84, 13.67, sim::kAutoRange, true, 0.1),
            "GR4M* +0184 +1367 A4| 0.8%\r");
}

}  // namespace
