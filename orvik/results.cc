/*
 * Turns a set of readings into a mean vector with its scatter and angles, and decides whether the
 * set may be saved. The number of gap-free positions comes first: it selects the formulas in
 * computeResult and the test in setComplete. Means and modulus stay in units of the common
 * exponent until scaledByExponent is applied. directionOf works on the vector it is handed, so the
 * mean has to be computed before the angles.
 */
#include "orvik/results.h"

#include <cmath>

namespace orvik {

namespace {

float square(float v) {
  return v * v;
}

// R1..R12 of the formulas.
struct Slots {
  const ReadingSet& readings;
  float operator()(int n) const { return slot(readings, n); }
};

// The sum of squares common to the 4- and 6-position sets: the first four positions
// with the offsets added to the positions 1, 2 and taken from 3, 4.
float scatterOfFour(const Slots& r, float x, float y, float z, float offsetH, float offsetZ) {
  // Each term is a reading minus its predicted value, so a perfect fit gives zero. With x = 10 and
  // offsetH = 1, slot 1 is expected at 11 and slot 5 at 9.
  return square(r(1) - x - offsetH) + square(r(2) - z - offsetZ) + square(r(3) - y - offsetH) +
         square(r(4) - z - offsetZ) + square(r(5) - x + offsetH) + square(r(6) - z + offsetZ) +
         square(r(7) - y + offsetH) + square(r(8) - z + offsetZ);
}

}  // namespace

float scaledByExponent(float v, float exponent) {
  // The exponent has to be set first: notMeasured used as a power overflows a float to infinity.
  return v * std::pow(10.0f, exponent);
}

void clearReadings(ReadingSet& readings) {
  readings.slots.fill(notMeasured);
  readings.exponent = notMeasured;
}

int holderPositions(config::HolderType holderType) {
  return automaticHolder(holderType) ? 3 : 6;
}

int countCompletePositions(const ReadingSet& readings, config::HolderType holderType) {
  // With no gap this stays 13 and passes every limit below. Readings behind a gap do not count:
  // slots 1 to 10 filled give 11, which is above 8 but not above 12, hence 4 manual positions.
  int firstEmpty = kSlotCount + 1;
  for (int n = 1; n <= kSlotCount; ++n) {
    if (!slotMeasured(readings, n)) {
      firstEmpty = n;
      break;
    }
  }
  if (automaticHolder(holderType)) {
    return firstEmpty > 6 ? 3 : 0;
  }
  if (firstEmpty > 12) {
    return 6;
  }
  if (firstEmpty > 8) {
    return 4;
  }
  return firstEmpty > 4 ? 2 : 0;
}

void computeResult(MagnetizationResult& result, const ReadingSet& readings,
                   config::HolderType holderType, bool cubic) {
  result.positionsDone = countCompletePositions(readings, holderType);
  const Slots r{readings};
  float x = 0;
  float y = 0;
  float z = 0;
  float offsetH = 0;
  float offsetZ = 0;
  float s = 0;
  switch (result.positionsDone) {
  case 2:
    x = r(1);
    y = r(3);
    // x and y are read once each here, so only the two z readings can show scatter: 4 and 6 give z
    // = 5 and s = 1.
    z = (r(2) + r(4)) / 2;
    s = std::fabs(r(2) - r(4)) / 2;
    break;
  case 3: {
    const float a = (r(1) + r(5)) / 2;
    const float b = (r(3) + r(6)) / 2;
    z = (r(2) + r(4)) / 2;
    if (cubic) {
      // Turns the holder axes by 45 degrees into those of the cube: a = b = 10 gives x = 14.14 and
      // y = 0.
      x = (a + b) * kCubeFactor;
      y = (b - a) * kCubeFactor;
    } else {
      x = a;
      y = b;
    }
    // The scatter is taken in the holder's axes, also for a cube.
    const float sum = square(r(1) - a) + square(r(2) - z) + square(r(3) - b) + square(r(4) - z) +
                      square(r(5) - a) + square(r(6) - b);
    s = std::sqrt(sum / 6);
    break;
  }
  case 4: {
    x = (r(1) + r(5)) / 2;
    y = (r(3) + r(7)) / 2;
    z = (r(2) + r(4) + r(6) + r(8)) / 4;
    // The offset enters positions 1 and 2 with plus and 3 and 4 with minus, so it cancels in the
    // means and is isolated here. Slots 1 and 3 at 11 with 5 and 7 at 9 give x = y = 10 and
    // offsetH = 1.
    offsetH = (r(1) + r(3) - r(5) - r(7)) / 4;
    offsetZ = (r(2) + r(4) - r(6) - r(8)) / 4;
    s = std::sqrt(scatterOfFour(r, x, y, z, offsetH, offsetZ) / 6);
    break;
  }
  case 6: {
    x = (r(1) + r(5) + r(9) + r(11)) / 4;
    y = (r(3) + r(7) + r(10) + r(12)) / 4;
    z = (r(2) + r(4) + r(6) + r(8)) / 4;
    // Slots 9 and 11 carry the horizontal offset with opposite signs, and slots 10 and 12 the z
    // offset, so the means stay free of both.
    offsetH = (r(1) + r(3) - r(5) - r(7) - r(9) + r(11)) / 6;
    offsetZ = (r(2) + r(4) - r(6) - r(8) - r(10) + r(12)) / 6;
    // Positions 5 and 6 present x and y; the z offset enters their y readings.
    const float sum = scatterOfFour(r, x, y, z, offsetH, offsetZ) + square(r(9) - x + offsetH) +
                      square(r(10) - y + offsetZ) + square(r(11) - x - offsetH) +
                      square(r(12) - y - offsetZ);
    s = std::sqrt(sum / 28);
    break;
  }
  default:
    return;
  }
  result.meanX = x;
  result.meanY = y;
  result.meanZ = z;
  result.offsetH = offsetH;
  result.offsetZ = offsetZ;
  result.modulus = std::sqrt(x * x + y * y + z * z);
  // Scatter and modulus share the exponent, which therefore drops out of the ratio.
  result.precision = s / (result.modulus + kModulusAddend) * 100;
}

bool setComplete(const ReadingSet& readings, int positionsDone) {
  switch (positionsDone) {
  case 3:
  case 6:
    return true;
  case 2:
    // A filled slot 5 means the third position has been started, so the set is no longer finished
    // at two.
    return !slotMeasured(readings, 5);
  case 4:
    return !slotMeasured(readings, 9);
  default:
    return false;
  }
}

void offerSave(console::Console& con, RunState& run, bool complete) {
  if (complete) {
    run.restartRequest = kSaveReady;
    console::enableFirstSixKeys(con);
    console::setKeyLabel(con, 8, " Save ");
    console::enableKey(con, 8);
  } else {
    console::setKeyLabel(con, 8, console::blanks(6));
    console::disableKey(con, 8);
  }
}

float atan2Degrees(float y, float x) {
  if (x == 0) {
    if (y > 0) {
      return 90;
    }
    return y < 0 ? -90.0f : 0.0f;
  }
  float a = std::atan(y / x) * kDegreesPerRadian;
  if (x < 0) {
    // The arctangent covers only the right half-plane. For x = y = -1 it gives 45, shifted here to
    // -135; y = 0 takes the plus branch and gives 180.
    a += y >= 0 ? 180.0f : -180.0f;
  }
  return a;
}

Direction directionOf(float x, float y, float z) {
  Direction d;
  d.declination = atan2Degrees(y, x);
  if (d.declination < 0) {
    d.declination += 360;
  }
  // The horizontal length is never negative, which keeps the inclination within -90 to 90.
  d.inclination = atan2Degrees(z, std::sqrt(x * x + y * y));
  return d;
}

}  // namespace orvik
