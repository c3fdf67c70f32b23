// Beep, tone and the delays measured on the time of day. Every wait goes through
// waitPass, so key handlers run meanwhile and an idle program blocks instead of
// spinning.

#include "console/console.h"

namespace console {

namespace {

constexpr float kSecondsPerDay = 86400.0f;
constexpr float kTicksPerSecond = 18.2f;
// Each pass waits this much beyond the remaining time, more than the step of a
// 32-bit time of day near midnight (about 0.008 s), so that the last pass does
// end the wait instead of waking just short of it.
constexpr float kOvershoot = 0.01f;

}  // namespace

void beep(Console& con) {
  dispatchKeys(con);
  con.platform->ringBell();
}

void tone(Console& con, int frequencyHz, int ticks) {
  (void)frequencyHz;  // a terminal bell has one pitch
  beep(con);
  if (ticks > 0) {
    delaySeconds(con, static_cast<float>(ticks) / kTicksPerSecond);
  }
}

void delaySeconds(Console& con, float seconds) {
  float t0 = timeOfDay(con);
  float s = seconds;
  for (;;) {
    const float d = timeOfDay(con) - t0;
    if (d < 0) {
      // Midnight has passed: the part before it is done.
      s -= kSecondsPerDay - t0;
      t0 = 0;
      continue;
    }
    if (d > s) {
      return;
    }
    waitPass(con, s - d + kOvershoot);
  }
}

float elapsedSince(Console& con, float start) {
  const float d = timeOfDay(con) - start;
  return d < 0 ? d + kSecondsPerDay : d;
}

float timeOfDay(Console& con) {
  return con.platform->secondsSinceMidnight();
}

}  // namespace console
