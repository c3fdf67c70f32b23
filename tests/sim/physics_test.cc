/*
 * Checks the forward model, which turns a specimen's remanence into the pair of readings for a
 * holder, position and speed, and the field directions of the magnetizing steps. The first tests
 * compare readingsFor with values worked by hand, one influence at a time. The larger one sends
 * the readings back through the inverse calculation and expects the remanence it began with, so a
 * sign or axis that is wrong on one side shows up.
 */
#include "sim/physics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Absolute tolerance for values of about 1 to 3, which leaves room for rounding in the sines and
// cosines only.
constexpr double kEps = 1e-9;

// Makes readings equal the remanence components, up to sign and axis. Only the high speed values
// are made neutral, so a test at low speed has to set gainLow and phaseLow itself.
sim::SimConfig plainConfig(const sim::Vec3& m) {
  sim::SimConfig c;
  c.specimenRemanence = m;
  c.specimenVolume = 1;
  c.gainHigh = 1;
  c.phaseHigh = 0;
  return c;
}

// Worked by hand: phase 0, gain 1, volume 1, no holder remanence.
TEST(Physics, ReadingsOfSingleAxesByHand) {
  struct Case {
    sim::Holder holder;
    sim::Vec3 m;
    int position;
    double first, second;
  };
  // Each specimen is magnetized along one axis, so a row shows which axis a reading sees and with
  // which sign. In the automatic holder at position 2, z appears as +first and y as -second; a
  // zero pair means that the axis is not seen there.
  const Case cases[] = {
      {sim::Holder::Manual, {2, 0, 0}, 1, 2, 0},    {sim::Holder::Manual, {2, 0, 0}, 2, 0, 0},
      {sim::Holder::Manual, {2, 0, 0}, 3, -2, 0},   {sim::Holder::Manual, {0, 0, 3}, 4, 0, -3},
      {sim::Holder::Manual, {2, 0, 0}, 5, -2, 0},   {sim::Holder::Manual, {0, 3, 0}, 6, 0, 3},
      {sim::Holder::Auto, {2, 0, 0}, 1, 2, 0},      {sim::Holder::Auto, {0, 0, 3}, 2, 3, 0},
      {sim::Holder::Auto, {0, 3, 0}, 2, 0, -3},     {sim::Holder::SemiAuto, {2, 0, 0}, 3, 0, 2},
      {sim::Holder::SemiAuto, {0, 3, 0}, 3, -3, 0}, {sim::Holder::Auto, {2, 0, 0}, 4, 2, 0},
  };
  for (const Case& c : cases) {
    const auto r = sim::readingsFor(plainConfig(c.m), c.holder, sim::SpecimenShape::Cylinder,
                                    c.position, sim::Speed::High);
    EXPECT_NEAR(r.first, c.first, kEps) << static_cast<int>(c.holder) << " P" << c.position;
    EXPECT_NEAR(r.second, c.second, kEps) << static_cast<int>(c.holder) << " P" << c.position;
  }
}

// M = (1, 0, 0), volume 10, gain 5, phase 30: the moment pair (10, 0) / 5 = (2, 0)
// turned by 30 degrees.
TEST(Physics, PhaseGainAndVolumeByHand) {
  sim::SimConfig c = plainConfig({1, 0, 0});
  c.specimenVolume = 10;
  // The low speed pair is set because the reading below is taken at Speed::Low; the neutral high
  // speed values must not be used.
  c.gainLow = 5;
  c.phaseLow = 30;
  const auto r =
      sim::readingsFor(c, sim::Holder::Manual, sim::SpecimenShape::Cylinder, 1, sim::Speed::Low);
  // Phase p gives first = a cos p + b sin p and second = -a sin p + b cos p. With (2, 0) and 30
  // degrees that is (1.732, -1).
  EXPECT_NEAR(r.first, std::sqrt(3.0), 1e-9);
  EXPECT_NEAR(r.second, -1.0, 1e-9);
}

TEST(Physics, HolderRemanenceAddsAsMoment) {
  sim::SimConfig c = plainConfig({0, 0, 0});
  // A volume other than 1 shows that the holder's pair is not scaled by it: 0.5 is expected back
  // as 0.5.
  c.specimenVolume = 4;
  c.holderStd = {0.5, -0.25};
  c.holderAuto[1] = {1, 2};
  auto r =
      sim::readingsFor(c, sim::Holder::Manual, sim::SpecimenShape::Cylinder, 3, sim::Speed::High);
  EXPECT_NEAR(r.first, 0.5, kEps);
  EXPECT_NEAR(r.second, -0.25, kEps);
  // With nothing loaded the holder still gives its own signal. Index 1 of holderAuto belongs to
  // position 2.
  c.load = sim::Load::Empty;
  r = sim::readingsFor(c, sim::Holder::Auto, sim::SpecimenShape::Cylinder, 2, sim::Speed::High);
  EXPECT_NEAR(r.first, 1, kEps);
  EXPECT_NEAR(r.second, 2, kEps);
}

TEST(Physics, StandardReadsItsMomentInTheSecondComponent) {
  sim::SimConfig c;  // true phase -36, gain 6.75
  c.load = sim::Load::Standard;
  const auto r =
      sim::readingsFor(c, sim::Holder::Manual, sim::SpecimenShape::Cylinder, 1, sim::Speed::High);
  // What the calibration computes: phase = atan2(first, second), gain = m / R.
  EXPECT_NEAR(std::atan2(r.first, r.second) * 180 / M_PI, -36.0, 1e-9);
  // 100 is the moment of the default standard, 10 A/m in 10 ccm. The moment lies wholly in the
  // second component, so the phase turns (0, R) into (R sin p, R cos p), which is why atan2 takes
  // first before second.
  EXPECT_NEAR(100.0 / std::hypot(r.first, r.second), 6.75, 1e-9);
}

// The measuring program's chain: phase and gain, holder, axes, and the means of
// its position sets. The simulator's readings must lead back to M.
struct Program {
  double phase, gain, volume;
  sim::Pair holder;
  void correct(std::pair<double, double> r, int position, sim::Holder h, double* a,
               double* b) const {
    // The negative angle undoes the turn that the simulator applied.
    const double phi = -phase * M_PI / 180;
    double ca = r.first * std::cos(phi) + r.second * std::sin(phi);
    double cb = -r.first * std::sin(phi) + r.second * std::cos(phi);
    // The simulator divides by the gain, so it is multiplied back here. The holder's pair is a
    // moment, so it is divided by the volume before it is subtracted from a magnetization.
    ca = ca * gain / volume - holder.a / volume;
    cb = cb * gain / volume - holder.b / volume;
    if (h == sim::Holder::Manual) {
      // In the manual holder these three positions show both components reversed.
      if (position >= 3 && position <= 5) {
        ca = -ca;
        cb = -cb;
      }
    } else {
      // The signs must be put right before the swap, since they belong to the readings as
      // measured. Position 2 reads (z, -y) and becomes (y, z); position 3 reads (-y, x) and
      // becomes (x, y).
      if (position == 2) {
        cb = -cb;
      }
      if (position == 3) {
        ca = -ca;
      }
      if (position > 1) {
        std::swap(ca, cb);
      }
    }
    *a = ca;
    *b = cb;
  }
};

TEST(Physics, ProgramRecoversTheSpecimenInEveryHolderAndShape) {
  sim::SimConfig c;
  c.specimenRemanence = {1.5, -0.75, 2.25};
  c.specimenVolume = 8;
  c.holderStd = {0.02, -0.01};
  const sim::Vec3& m = c.specimenRemanence;
  for (const sim::Speed speed : {sim::Speed::High, sim::Speed::Low}) {
    const bool high = speed == sim::Speed::High;
    Program prog{high ? c.phaseHigh : c.phaseLow, high ? c.gainHigh : c.gainLow, c.specimenVolume,
                 c.holderStd};
    // Counted from 1, with slot 0 unused: position p fills slots 2p - 1 and 2p, so six positions
    // need index 12.
    double slot[13] = {};
    for (int p = 1; p <= 6; ++p) {
      prog.correct(sim::readingsFor(c, sim::Holder::Manual, c.shape, p, speed), p,
                   sim::Holder::Manual, &slot[2 * p - 1], &slot[2 * p]);
    }
    // Each axis is seen in four of the twelve slots. Position 1 gives x and z, position 2 y and z,
    // position 5 x and y, so x comes from slots 1, 5, 9 and 11.
    const double x = (slot[1] + slot[5] + slot[9] + slot[11]) / 4;
    const double y = (slot[3] + slot[7] + slot[10] + slot[12]) / 4;
    const double z = (slot[2] + slot[4] + slot[6] + slot[8]) / 4;
    EXPECT_NEAR(x, m[0], 1e-9);
    EXPECT_NEAR(y, m[1], 1e-9);
    EXPECT_NEAR(z, m[2], 1e-9);
    for (const sim::SpecimenShape shape :
         {sim::SpecimenShape::Cylinder, sim::SpecimenShape::Cube}) {
      // Only holderStd was set above, so the automatic holder is expected to add nothing. Keeping
      // the manual pair here would subtract a signal that is not in the readings.
      prog.holder = {0, 0};
      for (int p = 1; p <= 3; ++p) {
        prog.correct(sim::readingsFor(c, sim::Holder::Auto, shape, p, speed), p, sim::Holder::Auto,
                     &slot[2 * p - 1], &slot[2 * p]);
      }
      // Three positions give two values for each axis: slots 1 and 5 for a, 3 and 6 for b, 2 and 4
      // for z.
      const double a = (slot[1] + slot[5]) / 2;
      const double b = (slot[3] + slot[6]) / 2;
      const double zz = (slot[2] + slot[4]) / 2;
      const bool cube = shape == sim::SpecimenShape::Cube;
      // The program's cube factor is 0.707, a little below the root of one half.
      const double tol = cube ? 2e-4 * 3 : 1e-9;
      // A cube lies turned by 45 degrees, so a = (x - y) / sqrt(2) and b = (x + y) / sqrt(2).
      // Their sum times 0.707 is 0.99985 x, which for 1.5 is off by about 0.00023 and so within
      // the wider tolerance.
      EXPECT_NEAR(cube ? (a + b) * 0.707 : a, m[0], tol) << "cube " << cube;
      EXPECT_NEAR(cube ? (b - a) * 0.707 : b, m[1], tol) << "cube " << cube;
      EXPECT_NEAR(zz, m[2], 1e-9);
    }
  }
}

TEST(Physics, MagnetizingFollowsTheTensor) {
  // The off-diagonal 0.5 makes the remanence deviate from the field. Direction 4 is the diagonal
  // between x and y, so the rows give (2.5, 1.5, 0) times sqrt(0.5).
  sim::Mat3 a{{{2, 0.5, 0}, {0.5, 1, 0}, {0, 0, 3}}};
  sim::Vec3 m = sim::magnetizedRemanence(a, 4, false);
  EXPECT_NEAR(m[0], 2.5 * std::sqrt(0.5), kEps);
  EXPECT_NEAR(m[1], 1.5 * std::sqrt(0.5), kEps);
  EXPECT_NEAR(m[2], 0, kEps);
  m = sim::magnetizedRemanence(a, 3, true);
  EXPECT_NEAR(m[2], -3, kEps);
  int dir = 0;
  bool anti = false;
  // Mode A takes each direction twice, parallel and then antiparallel, so step 4 is the second
  // half of direction 2.
  sim::stepDirection(sim::MagnetizingMode::A, 4, &dir, &anti);
  EXPECT_EQ(dir, 2);
  EXPECT_TRUE(anti);
  // In mode B the step number is the direction itself. anti is still true from the call above, so
  // the last check also shows that stepDirection writes false and does not just leave it alone.
  sim::stepDirection(sim::MagnetizingMode::B, 4, &dir, &anti);
  EXPECT_EQ(dir, 4);
  EXPECT_FALSE(anti);
}

}  // namespace
