#include "platform/clock_posix.h"

#include <time.h>

#include <cmath>
#include <cstdio>

namespace platform {
namespace {

// CLOCK_BOOTTIME also counts a suspended machine, so the time of day is right
// after a resume; CLOCK_MONOTONIC where there is no such clock.
#ifdef CLOCK_BOOTTIME
constexpr clockid_t kSteadyClock = CLOCK_BOOTTIME;
#else
constexpr clockid_t kSteadyClock = CLOCK_MONOTONIC;
#endif

constexpr long kNanosPerSecond = 1000000000L;

std::tm localParts(const timespec& t) {
  std::tm parts{};
  time_t seconds = t.tv_sec;
  localtime_r(&seconds, &parts);
  return parts;
}

}  // namespace

// Floats just below 86400 are 1/128 s apart, so 86399.999 rounds up to 86400 and is returned as
// 86399.9921875 instead.
float dayClockSeconds(double secondsSinceMidnight) {
  const auto t = static_cast<float>(secondsSinceMidnight);
  return t < 86400.0f ? t : std::nextafter(86400.0f, 0.0f);
}

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

PosixClock::PosixClock() {
  clock_gettime(CLOCK_REALTIME, &wallAnchor_);
  clock_gettime(kSteadyClock, &monotonicAnchor_);
}

timespec PosixClock::now() const {
  timespec steady{};
  clock_gettime(kSteadyClock, &steady);
  // The wall anchor's nanoseconds join the sum so that their carry reaches the seconds: an anchor
  // at .9 s plus 0.3 s elapsed gives 1200000000, which is one more second and 200000000 ns.
  long long nanos =
      (static_cast<long long>(steady.tv_sec) - monotonicAnchor_.tv_sec) * kNanosPerSecond +
      (steady.tv_nsec - monotonicAnchor_.tv_nsec) + wallAnchor_.tv_nsec;
  timespec result{};
  result.tv_sec = wallAnchor_.tv_sec + static_cast<time_t>(nanos / kNanosPerSecond);
  result.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
  return result;
}

double PosixClock::secondsSinceMidnight() const {
  timespec t = now();
  // The fraction is added afresh on each call, so only a new second needs localtime_r: 13:30:05.25
  // is the cached 48605 plus 0.25.
  if (t.tv_sec != cachedSecond_) {
    std::tm parts = localParts(t);
    cachedSecond_ = t.tv_sec;
    cachedSecondOfDay_ = parts.tm_hour * 3600.0 + parts.tm_min * 60.0 + parts.tm_sec;
  }
  return cachedSecondOfDay_ + static_cast<double>(t.tv_nsec) / kNanosPerSecond;
}

std::string PosixClock::dateText() const {
  std::tm parts = localParts(now());
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, so month 2, day 5, year 124 prints as
  // "03-05-2024".
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mon + 1, parts.tm_mday,
                parts.tm_year + 1900);
  return text;
}

std::string PosixClock::timeText() const {
  std::tm parts = localParts(now());
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace platform
