// Calibration against the standard (F5 "  CAL "): one measurement of the standard
// in normal measuring time gives the phase of the pick-up (the angle of the two
// readings) and the gain (the standard's moment per instrument unit) of the current
// speed. A result near the instrument's reference values may be saved to
// PARVX3.CFG; a result far from them marks the speed as not calibrated. In memory
// the constants always end as the file holds them.
#pragma once

#include <array>

#include "console/console.h"
#include "link/link.h"
#include "orvik/orvik.h"
#include "orvik/run_state.h"

namespace orvik {

// The gain must lie within these factors of the reference gain, both included; the
// phase within this many degrees of the reference phase (a plain difference).
inline constexpr float kGainToleranceLow = 0.85f;
inline constexpr float kGainToleranceHigh = 1.15f;
inline constexpr float kPhaseTolerance = 25.0f;
// Keeps a zero reading from dividing by zero.
inline constexpr float kReadingAddend = 1E-12f;

struct CalibrationConstants {
  float gain = 1;
  float phase = 0;  // degrees, (-180, 180]
};

// Phase and gain from the two readings of the standard of the given moment
// (magnetization x volume): phase = atan2Degrees(first, second), gain = moment /
// (|readings| + 1E-12). Zero readings give a gain far above any reference.
CalibrationConstants calibrationFromReadings(float firstReading, float secondReading, float moment);

// True when gain and phase pass the acceptance test of the speed (1 low, anything
// else high): reference 6.8 and -38 degrees at high speed, 72 and 72 degrees at
// low speed.
bool calibrationAccepted(float gain, float phase, float rotationSpeed);

// While the standard or the empty holder is being measured the function keys F1..F9
// are held (disabled, labels kept), so that no other handler sends a command into
// the measurement or changes the speed whose constants are being found. Esc still
// stops the measurement.
struct HeldKeys {
  std::array<bool, 11> enabled{};  // F1..F10 before the hold, by key number
  bool showStartLabel = false;
};
HeldKeys holdFunctionKeys(Orvik& o);
// After a measurement that was stopped: the keys and the start label as they were,
// so the main menu goes on as before.
void releaseFunctionKeys(Orvik& o, const HeldKeys& held);

// The calibration and the holder correction always run in the normal measuring
// time: character 26, and when the instrument confirms with "Normal..." the time
// code "   " and the time base 880.
void setNormalTime(ilink::InstrumentLink& link);

// calibrationHandler itself is declared in handlers.h.

}  // namespace orvik
