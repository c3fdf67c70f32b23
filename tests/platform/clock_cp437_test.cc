// The time of day of the real backend and the code-page-437 table.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <regex>

#include "platform/clock_posix.h"
#include "platform/cp437.h"

namespace {

using platform::cp437FromUnicode;
using platform::cp437Glyph;
using platform::PosixClock;

// Checks the backend clock against the C library's local time and the code-page-437 table in both
// directions. Clock tests read the running clock, so they allow a margin and skip when midnight
// comes between readings; the day-clock and glyph tests compare fixed tables.
TEST(PosixClock, AgreesWithTheLocalWallClock) {
  PosixClock clock;
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  double expected = parts.tm_hour * 3600.0 + parts.tm_min * 60.0 + parts.tm_sec;
  double seconds = clock.secondsSinceMidnight();
  if (expected > 86398.0) {
    GTEST_SKIP() << "too close to midnight";
  }
  // std::time drops the fraction, so the true time lies up to a second past expected. The window
  // runs from expected - 1 to expected + 2, leaving a second on either side.
  EXPECT_NEAR(seconds, expected + 0.5, 1.5);
  char date[16];
  std::strftime(date, sizeof date, "%m-%d-%Y", &parts);
  EXPECT_EQ(clock.dateText(), date);
  EXPECT_TRUE(std::regex_match(clock.timeText(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
      << clock.timeText();
}

TEST(PosixClock, ResolvesFarFinerThanAClockTick) {
  PosixClock clock;
  double first = clock.secondsSinceMidnight();
  double later = first;
  for (int i = 0; i < 1000000 && later == first; ++i) {
    later = clock.secondsSinceMidnight();
  }
  if (later < first) {
    GTEST_SKIP() << "midnight passed";
  }
  EXPECT_GT(later, first);
  EXPECT_LT(later - first, 0.001);
}

TEST(DayClock, StaysBelowMidnight) {
  struct Case {
    double seconds;
    float shown;
  };
  // Floats near 86400 are 1/128 apart, so 86399.999 would round up to 86400; the result must be
  // the float just below, 86399.9921875.
  const Case cases[] = {
      {0.0, 0.0f},
      {36000.25, 36000.25f},
      {86399.5, 86399.5f},
      {86399.999, std::nextafter(86400.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::dayClockSeconds(c.seconds), c.shown) << c.seconds;
  }
}

TEST(Cp437, GlyphsOfThePcScreen) {
  struct Case {
    int code;
    char32_t glyph;
  };
  const Case cases[] = {
      {0, U'\0'},       {1, U'\u263A'},   {13, U'\u266A'},  {26, U'\u2192'},  {32, U' '},
      {65, U'A'},       {126, U'~'},      {127, U'\u2302'}, {130, U'\u00E9'}, {179, U'\u2502'},
      {219, U'\u2588'}, {225, U'\u00DF'}, {248, U'\u00B0'}, {255, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437Glyph(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
  }
}

TEST(Cp437, TypedCharactersMapBackToTheirCodes) {
  for (int code = 32; code < 256; ++code) {
    if (code == 127) {
      continue;
    }
    EXPECT_EQ(cp437FromUnicode(cp437Glyph(static_cast<std::uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(cp437FromUnicode(U'\u4E00'), -1);
  // U+263A is the glyph of code 1, yet it has no way back: a control code must not come from a
  // typed character.
  EXPECT_EQ(cp437FromUnicode(U'\u263A'), -1);
}

}  // namespace
