/*
 * Checks on the test platform's clock that delaySeconds, tone and elapsedSince measure time
 * correctly, even when the time of day wraps at midnight.
 */
#include "console/console.h"
#include "tests/support/console_fixture.h"

namespace {

using namespace console;

class Delay : public testing_support::ConsoleFixture {};

TEST_F(Delay, WaitsTheGivenSeconds) {
  const float cases[] = {0.5f, 1.0f, 25.0f, 0.0f};
  for (float s : cases) {
    const double start = plat.now();
    delaySeconds(con, s);
    const double took = plat.now() - start;
    EXPECT_GT(took, static_cast<double>(s)) << s;
    EXPECT_LT(took, static_cast<double>(s) + 0.02) << s;
  }
}

// The time of day falls back to 0 at 86400, about 0.2 seconds into the delay, so an end time of
// 86400.3 would never be reached.
TEST_F(Delay, HalfSecondStartedJustBeforeMidnight) {
  plat.setTimeOfDay(86399.8f);
  const double start = plat.now();
  delaySeconds(con, 0.5f);
  const double took = plat.now() - start;
  EXPECT_GT(took, 0.45);
  EXPECT_LT(took, 0.55);
  EXPECT_LT(timeOfDay(con), 1.0f);
}

TEST_F(Delay, BlocksInsteadOfSpinning) {
  const int before = plat.presentCount();
  delaySeconds(con, 1.0f);
  EXPECT_LE(plat.presentCount() - before, 2);
}

// Ten ticks at 18.2 a second last about 0.55 seconds.
TEST_F(Delay, ToneRingsAndLastsItsTicks) {
  const double start = plat.now();
  tone(con, 3000, 10);
  EXPECT_EQ(bells(), 1);
  EXPECT_NEAR(plat.now() - start, 10.0 / 18.2, 0.02);
}

// The clock reads about 2 at the end, so a plain difference would be -86397.
TEST_F(Delay, ElapsedSinceCountsAcrossMidnight) {
  plat.setTimeOfDay(86399.0f);
  const float start = timeOfDay(con);
  advance(3.0);
  EXPECT_NEAR(elapsedSince(con, start), 3.0f, 0.01f);
}

}  // namespace
