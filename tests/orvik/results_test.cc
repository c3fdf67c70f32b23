/*
 * Checks the arithmetic that turns the readings of a step into a magnetization vector, its scatter
 * and its direction. Readings lie in numbered slots, two to a position, and are filled from slot 1
 * upwards. countCompletePositions finds how many positions can be used with a given holder,
 * setComplete tells whether that leaves a reading over, and computeResult evaluates the usable
 * ones. directionOf then turns the means into declination and inclination. Expected values are
 * worked by hand, so a change of formula shows up as a number.
 */
#include "orvik/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace orvik {
namespace {

constexpr config::HolderType kAuto = config::HolderType::kAuto;
constexpr config::HolderType kSemiAuto = config::HolderType::kSemiAuto;
constexpr config::HolderType kManual = config::HolderType::kManual;

// Slots 1..n from the list; the rest stay notMeasured.
ReadingSet readingsOf(std::initializer_list<float> values) {
  // The exponent is set to 0 because a cleared set holds notMeasured there too; the values then
  // stand for themselves.
  ReadingSet r;
  int n = 1;
  for (float v : values) {
    slot(r, n++) = v;
  }
  r.exponent = 0;
  return r;
}

// Marks slots 1..count measured (value 1).
ReadingSet measuredUpTo(int count) {
  ReadingSet r;
  for (int n = 1; n <= count; ++n) {
    slot(r, n) = 1;
  }
  return r;
}

// Starts from a full set with an exponent, so that the empty result must come from clearReadings
// and not from the way a new set is built.
TEST(Results, ClearedSetHasNothingMeasured) {
  ReadingSet r = measuredUpTo(12);
  r.exponent = -3;
  clearReadings(r);
  for (int n = 1; n <= kSlotCount; ++n) {
    EXPECT_FALSE(slotMeasured(r, n)) << n;
  }
  EXPECT_EQ(r.exponent, notMeasured);
}

// Only whole sets count: 2, 4 or 6 positions with the manual holder, 3 with the others. Seven
// manual slots are three positions and a half, which falls back to 2; eleven fall back to 4. The
// automatic holder stays at 3 even with twelve slots filled.
TEST(Results, CountsPositionsBeforeTheFirstEmptySlot) {
  struct Case {
    config::HolderType holder;
    int measuredSlots;
    int expected;
  };
  const Case cases[] = {
      {kManual, 0, 0}, {kManual, 3, 0},  {kManual, 4, 2},   {kManual, 6, 2},   {kManual, 7, 2},
      {kManual, 8, 4}, {kManual, 10, 4}, {kManual, 11, 4},  {kManual, 12, 6},  {kAuto, 5, 0},
      {kAuto, 6, 3},   {kAuto, 12, 3},   {kSemiAuto, 4, 0}, {kSemiAuto, 6, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countCompletePositions(measuredUpTo(c.measuredSlots), c.holder), c.expected)
        << "holder " << static_cast<int>(c.holder) << ", slots 1.." << c.measuredSlots;
  }
}

// Without slot 3 only position 1 is whole, which is too few for either holder. The filled slots
// behind the gap do not count.
TEST(Results, GapStopsTheCount) {
  ReadingSet r = measuredUpTo(12);
  slot(r, 3) = notMeasured;
  EXPECT_EQ(countCompletePositions(r, kManual), 0);
  EXPECT_EQ(countCompletePositions(r, kAuto), 0);
}

// A set is complete when it is usable and no measured position is left out of it. Six manual slots
// give a count of 2 with a third position over, so the answer is no; two slots give a count of 0,
// which is never complete.
TEST(Results, CompletenessOfTheUsableSet) {
  struct Case {
    config::HolderType holder;
    int measuredSlots;
    bool complete;
  };
  const Case cases[] = {
      {kManual, 4, true},    // P1, P2
      {kManual, 6, false},   // P1..P3: a third position without a fourth
      {kManual, 8, true},    // P1..P4
      {kManual, 10, false},  // P1..P5
      {kManual, 12, true},   // P1..P6
      {kManual, 2, false},  {kAuto, 6, true}, {kAuto, 4, false},
  };
  for (const Case& c : cases) {
    const ReadingSet r = measuredUpTo(c.measuredSlots);
    EXPECT_EQ(setComplete(r, countCompletePositions(r, c.holder)), c.complete)
        << "holder " << static_cast<int>(c.holder) << ", slots 1.." << c.measuredSlots;
  }
}

// One evaluation: readings, holder and cubic go in, the fields from positions on are what must
// come out. The offsets are 0 for sets of two or three positions.
struct ResultCase {
  std::string label;
  ReadingSet readings;
  config::HolderType holder;
  bool cubic;
  int positions;
  float x, y, z, offsetH, offsetZ, modulus, precision;
};

// Worked by hand from the formulas of each position set.
TEST(Results, MeansOffsetsAndPrecision) {
  // Precision is 100 s / modulus, for "manual 2" 100 x 1 / 4.3589 = 22.94. In "manual 6" the 0.6
  // added to R12 moves Y by a quarter of it, 0.15, and offsetZ by a sixth, 0.1. The squared
  // residuals then add up to 0.21, s = sqrt(0.21 / 28) = 0.0866, and over 3.7845 this gives 2.288
  // %. The cube moduli fall just short of the exact ones because the turn uses 0.707: 0.707 x sqrt
  // 2 = 0.99985.
  const ResultCase cases[] = {
      // X = R1, Y = R3, Z = (2 + 4) / 2, s = |2 - 4| / 2 = 1, modulus sqrt 19.
      {"manual 2", readingsOf({1, 2, 3, 4}), kManual, false, 2, 1, 3, 3, 0, 0, 4.3588989f,
       22.941573f},
      // Only P1 and P2 count when P3 is in.
      {"manual 3", readingsOf({1, 2, 3, 4, 7, 7}), kManual, false, 2, 1, 3, 3, 0, 0, 4.3588989f,
       22.941573f},
      // X 2.15, Y 1, Z 3, offsets 0.575 and 0.25; the four residuals of 0.075 give
      // s = sqrt(0.0225 / 6).
      {"manual 4", readingsOf({2.8f, 3.25f, 1.5f, 3.25f, 1.5f, 2.75f, 0.5f, 2.75f}), kManual, false,
       4, 2.15f, 1, 3, 0.575f, 0.25f, 3.8239378f, 1.6014184f},
      // The offsets of a noise-free set are found exactly; the scatter is zero.
      {"manual 4 exact", readingsOf({2.5f, 3.25f, 1.5f, 3.25f, 1.5f, 2.75f, 0.5f, 2.75f}), kManual,
       false, 4, 2, 1, 3, 0.5f, 0.25f, 3.7416574f, 0},
      // X 2, Y 1, Z 3, offsets 0.5, 0.25, with 0.6 added to R12: Y 1.15, offsetZ 0.35.
      {"manual 6",
       readingsOf({2.5f, 3.25f, 1.5f, 3.25f, 1.5f, 2.75f, 0.5f, 2.75f, 1.5f, 0.75f, 2.5f, 1.85f}),
       kManual, false, 6, 2, 1.15f, 3, 0.5f, 0.35f, 3.7845079f, 2.2883435f},
      // a = 2, b = 4, Z = 3, six residuals of 1: s = 1.
      {"cylinder", readingsOf({1, 2, 3, 4, 3, 5}), kAuto, false, 3, 2, 4, 3, 0, 0, 5.3851648f,
       18.569534f},
      // a = 1, b = 0: X = 0.707, Y = -0.707; the scatter is taken with a and b.
      {"cube", readingsOf({1, 0, 0, 0, 1, 0}), kSemiAuto, true, 3, 0.707f, -0.707f, 0, 0, 0,
       0.99984899f, 0},
      {"cube scatter", readingsOf({1, 2, 3, 4, 3, 5}), kAuto, true, 3, 4.242f, 1.414f, 3, 0, 0,
       5.3846040f, 18.571468f},
  };
  for (const ResultCase& c : cases) {
    // A new result for each case, as computeResult leaves old values standing when it has too few
    // positions.
    MagnetizationResult m;
    computeResult(m, c.readings, c.holder, c.cubic);
    EXPECT_EQ(m.positionsDone, c.positions) << c.label;
    EXPECT_NEAR(m.meanX, c.x, 1e-5f) << c.label;
    EXPECT_NEAR(m.meanY, c.y, 1e-5f) << c.label;
    EXPECT_NEAR(m.meanZ, c.z, 1e-5f) << c.label;
    EXPECT_NEAR(m.offsetH, c.offsetH, 1e-5f) << c.label;
    EXPECT_NEAR(m.offsetZ, c.offsetZ, 1e-5f) << c.label;
    EXPECT_NEAR(m.modulus, c.modulus, 1e-5f) << c.label;
    EXPECT_NEAR(m.precision, c.precision, 1e-4f) << c.label;
  }
}

// The second call has a single position, so it sets positionsDone to 0 and leaves the means of the
// first call, 1 and 3. A caller has to look at positionsDone before it takes the means as
// belonging to the present readings.
TEST(Results, TooFewPositionsKeepTheLastEvaluation) {
  MagnetizationResult m;
  computeResult(m, readingsOf({1, 2, 3, 4}), kManual, false);
  computeResult(m, readingsOf({5, 6}), kManual, false);
  EXPECT_EQ(m.positionsDone, 0);
  EXPECT_FLOAT_EQ(m.meanX, 1);
  EXPECT_FLOAT_EQ(m.meanY, 3);
}

TEST(Results, ZeroVectorGivesFinitePrecision) {
  MagnetizationResult m;
  computeResult(m, readingsOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kManual, false);
  EXPECT_EQ(m.positionsDone, 6);
  EXPECT_EQ(m.modulus, 0);
  EXPECT_EQ(m.precision, 0);

  // A zero mean with scatter: s / 1E-12 x 100, large but finite.
  computeResult(m, readingsOf({0, 1, 0, -1}), kManual, false);
  EXPECT_EQ(m.modulus, 0);
  EXPECT_TRUE(std::isfinite(m.precision));
  // Floats near 1E14 lie about 8.4E6 apart, so the tolerance of 1E8 allows some twelve steps of
  // rounding.
  EXPECT_NEAR(m.precision, 1e14f, 1e8f);
  const Direction d = directionOf(m.meanX, m.meanY, m.meanZ);
  EXPECT_EQ(d.declination, 0);
  EXPECT_EQ(d.inclination, 0);
}

// A stored mantissa is at most 19.99 in magnitude.
TEST(Results, LargestMantissasStayFinite) {
  for (float v : {19.99f, -19.99f}) {
    for (config::HolderType holder : {kAuto, kManual}) {
      MagnetizationResult m;
      ReadingSet r = readingsOf({v, -v, v, v, -v, v, v, -v, v, v, -v, -v});
      // The automatic holder is run as a cube, so the largest mantissas also pass through the turn
      // by 0.707.
      computeResult(m, r, holder, holder == kAuto);
      EXPECT_TRUE(std::isfinite(m.modulus)) << v << " holder " << static_cast<int>(holder);
      EXPECT_TRUE(std::isfinite(m.precision)) << v << " holder " << static_cast<int>(holder);
    }
  }
}

// y comes first, as in std::atan2. Both zero gives 0, and for negative x the sign of even a tiny y
// decides between 180 and -180.
TEST(Results, AngleInDegrees) {
  struct Case {
    float y, x, degrees;
  };
  const Case cases[] = {
      {0, 1, 0},    {1, 1, 45},        {1, 0, 90},          {-5, 0, -90},
      {0, 0, 0},    {0, -1, 180},      {1, -1, 135},        {-1, -1, -135},
      {-1, 1, -45}, {1e-30f, -1, 180}, {-1e-30f, -1, -180},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(atan2Degrees(c.y, c.x), c.degrees, 1e-4f) << "y " << c.y << " x " << c.x;
  }
}

// Declination is brought into the range from 0 up to 360, so -90 becomes 270. A vertical vector
// has no horizontal part to take it from and gets 0, with an inclination of 90 or -90.
TEST(Results, DeclinationAndInclination) {
  struct Case {
    float x, y, z, declination, inclination;
  };
  // The horizontal part of (1, 1) is sqrt 2, so a z of the same size gives an inclination of
  // exactly 45 degrees.
  const float root2 = std::sqrt(2.0f);
  const Case cases[] = {
      {0, -5, 0, 270, 0},    {-1, 0, 0, 180, 0},        {0, 0, -2, 0, -90},  {0, 0, 3, 0, 90},
      {1, 1, root2, 45, 45}, {1, -1, -root2, 315, -45}, {-1, -1, 0, 225, 0}, {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Direction d = directionOf(c.x, c.y, c.z);
    EXPECT_NEAR(d.declination, c.declination, 1e-4f) << c.x << " " << c.y << " " << c.z;
    EXPECT_NEAR(d.inclination, c.inclination, 1e-4f) << c.x << " " << c.y << " " << c.z;
  }
}

}  // namespace
}  // namespace orvik
