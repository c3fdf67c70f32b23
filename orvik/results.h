// The remanence of one magnetizing step from the readings of its holder positions.
// A ReadingSet holds two corrected readings per position under one decimal exponent;
// computeResult turns the usable positions into the mean vector in specimen
// coordinates, the offset terms of the 4- and 6-position sets, the scatter, the
// precision and the modulus; directionOf gives declination and inclination.
#pragma once

#include <array>
#include <cstddef>

#include "config/parameter_set.h"
#include "console/console.h"
#include "orvik/run_state.h"

namespace orvik {

// Marks an empty reading slot and an unset exponent.
inline constexpr float notMeasured = 9999.0f;
inline constexpr int kSlotCount = 12;
// The specimen of a cube sits in the automatic holder turned by 45 degrees.
inline constexpr float kCubeFactor = 0.707f;
// Keeps a zero vector from dividing the scatter by zero.
inline constexpr float kModulusAddend = 1E-12f;

// The readings of one magnetizing step: position P fills slots 2P - 1 and 2P; a slot
// value r stands for r x 10^exponent A/m.
struct ReadingSet {
  std::array<float, kSlotCount> slots{notMeasured, notMeasured, notMeasured, notMeasured,
                                      notMeasured, notMeasured, notMeasured, notMeasured,
                                      notMeasured, notMeasured, notMeasured, notMeasured};
  float exponent = notMeasured;
};

// Slot n, numbered 1..12.
inline float& slot(ReadingSet& readings, int n) {
  return readings.slots[static_cast<std::size_t>(n - 1)];
}
inline float slot(const ReadingSet& readings, int n) {
  return readings.slots[static_cast<std::size_t>(n - 1)];
}
inline bool measured(float value) {
  return value != notMeasured;
}
inline bool slotMeasured(const ReadingSet& readings, int n) {
  return measured(slot(readings, n));
}

// v * 10^exponent: a mean or modulus in units of 10^exponent as A/m, in single
// precision. The screen, the text file, IARM6.TMP and the .DAT line all take their
// values from here, so that a value rounds to the same last digit everywhere.
float scaledByExponent(float v, float exponent);

// All twelve slots and the exponent back to notMeasured.
void clearReadings(ReadingSet& readings);

// The evaluation of the last position set; means and modulus in units of 10^exponent.
struct MagnetizationResult {
  int positionsDone = 0;  // 0, 2, 3, 4 or 6
  float meanX = 0;
  float meanY = 0;
  float meanZ = 0;
  float offsetH = 0;
  float offsetZ = 0;
  float precision = 0;  // per cent of the modulus
  float modulus = 0;
  float declination = 0;
  float inclination = 0;
};

struct Direction {
  float declination = 0;  // [0, 360)
  float inclination = 0;  // [-90, 90]
};

// The Auto and SemiAuto holders are the automatic holder (three positions with
// the manipulator's axes); the Manual holder is the standard one.
inline bool automaticHolder(config::HolderType holderType) {
  return holderType != config::HolderType::kManual;
}

// The positions a holder has: 3 for the automatic holder, 6 for the manual one.
int holderPositions(config::HolderType holderType);

// The size of the usable set: the positions before the first empty slot, rounded down
// to 2, 4 or 6 (manual holder) or to 3 (automatic holder); 0 when too few.
int countCompletePositions(const ReadingSet& readings, config::HolderType holderType);

// Means, offsets, precision and modulus of the usable set into result. With no usable
// set only positionsDone changes (to 0); the other fields keep the last evaluation.
// Declination and inclination are not touched: see directionOf.
void computeResult(MagnetizationResult& result, const ReadingSet& readings,
                   config::HolderType holderType, bool cubic);

// True when the usable set is one the step can be saved with: 3 or 6 positions, or 2
// and 4 positions with nothing measured beyond them.
bool setComplete(const ReadingSet& readings, int positionsDone);

// The save key after an evaluation: a complete set puts the run into saveReady and
// enables F1..F6 and F8 " Save " (F8 keeps the binding of the measurement menu); an
// incomplete one blanks and disables F8 and leaves restartRequest as it was.
void offerSave(console::Console& con, RunState& run, bool complete);

// The angle of (x, y) in degrees, in (-180, 180]; 0 for the zero vector.
float atan2Degrees(float y, float x);

// Declination and inclination of the vector in degrees.
Direction directionOf(float x, float y, float z);

}  // namespace orvik
