// Geographic and tilt-corrected tensors: the published examples of Tauxe's
// dosgeo and dostilt, and the rotations' own properties.

#include "iarmeval/orientation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace iarmeval {
namespace {

const std::array<double, 6> published = {0.33586472, 0.32757074, 0.33656454,
                                         0.0056526,  0.00449771, -0.00036542};

TEST(Orientation, GeographicAsPublished) {
  const std::array<double, 6> geo = rotatedTensor(published, geographicRotation(12, 33));
  const std::array<double, 6> expected = {0.33509237,   0.3288845,    0.33602312,
                                          0.0038898108, 0.0066036563, -0.0018823999};
  for (std::size_t k = 0; k < 6; ++k) {
    // The published figures are single precision.
    EXPECT_NEAR(geo[k], expected[k], 3e-8) << k;
  }
}

TEST(Orientation, TiltCorrectedAsPublished) {
  const std::array<double, 6> tilt = rotatedTensor(published, tiltRotation(20, 38));
  const std::array<double, 6> expected = {0.33473614,   0.32911453,   0.33614933,
                                          0.0075679934, 0.0020322995, -0.0014457355};
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(tilt[k], expected[k], 3e-8) << k;
  }
}

TEST(Orientation, RotationsKeepTraceAndAxesFollow) {
  // The x axis of a sample pointing to azimuth 40, dipping 25: the specimen's
  // x axis is that direction in geographic coordinates.
  const Mat3 r = geographicRotation(40, 25);
  const Vec3 x = {r[0][0], r[1][0], r[2][0]};
  const Vec3 expected = unitVector(40, 25);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(x[k], expected[k], 1e-12);
  }
  // A bed dipping 30 toward 120: its dip vector comes to the horizontal.
  const Mat3 t = tiltRotation(120, 30);
  const Vec3 dip = unitVector(120, 30);
  Vec3 turned{};
  for (std::size_t i = 0; i < 3; ++i) {
    turned[i] = t[i][0] * dip[0] + t[i][1] * dip[1] + t[i][2] * dip[2];
  }
  EXPECT_NEAR(turned[2], 0, 1e-12);
  const std::array<double, 6> s = rotatedTensor(published, multiplied(t, r));
  EXPECT_NEAR(s[0] + s[1] + s[2], published[0] + published[1] + published[2], 1e-14);
  // The map of many tensors gives the same as the rotation of one.
  const std::array<double, 36> map = tensorRotationMap(r);
  const std::array<double, 6> direct = rotatedTensor(published, r);
  for (std::size_t i = 0; i < 6; ++i) {
    double v = 0;
    for (std::size_t k = 0; k < 6; ++k) {
      v += map[i * 6 + k] * published[k];
    }
    EXPECT_NEAR(v, direct[i], 1e-15);
  }
}

TEST(Orientation, FramesFollowTheOrientationGiven) {
  SampleOrientation none;
  SampleOrientation oriented;
  oriented.oriented = true;
  oriented.azimuth = 12;
  oriented.dip = 33;
  SampleOrientation bedded = oriented;
  bedded.bedding = true;
  bedded.bedDipDirection = 20;
  bedded.bedDip = 38;
  EXPECT_TRUE(frameAllowed(none, Frame::Specimen));
  EXPECT_FALSE(frameAllowed(none, Frame::Geographic));
  EXPECT_TRUE(frameAllowed(oriented, Frame::Geographic));
  EXPECT_FALSE(frameAllowed(oriented, Frame::TiltCorrected));
  EXPECT_TRUE(frameAllowed(bedded, Frame::TiltCorrected));
  SpecimenRecord specimen;
  specimen.s = published;
  specimen.sigma = 0.00027464;
  specimen.nf = 30;
  Evaluation e;
  std::string err;
  EXPECT_FALSE(specimenInFrame(specimen, oriented, Frame::TiltCorrected, &e, &err));
  ASSERT_TRUE(specimenInFrame(specimen, bedded, Frame::TiltCorrected, &e, &err)) << err;
  const std::array<double, 6> expected =
      rotatedTensor(rotatedTensor(published, geographicRotation(12, 33)), tiltRotation(20, 38));
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(e.s[k], expected[k], 1e-15);
  }
  EXPECT_EQ(tiltCorrectionCode(Frame::Specimen), -1);
  EXPECT_EQ(tiltCorrectionCode(Frame::Geographic), 0);
  EXPECT_EQ(tiltCorrectionCode(Frame::TiltCorrected), 100);
}

}  // namespace
}  // namespace iarmeval
