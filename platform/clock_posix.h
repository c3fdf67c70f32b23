// The time of day of the real backend. The wall clock is read once, at start, and
// from then on advanced by a monotonic clock, so a clock step (NTP, a manual
// change) never makes the time of day jump inside a run; local time, midnight and
// daylight saving come from the C library's time zone.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// A time of day in seconds since midnight as the programs see it, a 32-bit float;
// the last moments of the day, which round to 86400, stay just below it.
float dayClockSeconds(double secondsSinceMidnight);

// Seconds from a fixed point, never going back (the simulator's clock).
double monotonicSeconds();

class PosixClock {
 public:
  PosixClock();
  // Local time of day in seconds since midnight, with sub-millisecond resolution.
  double secondsSinceMidnight() const;
  // "MM-DD-YYYY" and "HH:MM:SS" of the local time now.
  std::string dateText() const;
  std::string timeText() const;

 private:
  // The wall-clock time now, as the anchor plus the monotonic time since it.
  timespec now() const;

  timespec wallAnchor_{};
  timespec monotonicAnchor_{};
  // The local time of day at the start of the second last asked for: the time
  // of day is read very often, the time zone needs asking once a second.
  mutable time_t cachedSecond_ = -1;
  mutable double cachedSecondOfDay_ = 0;
};

}  // namespace platform
