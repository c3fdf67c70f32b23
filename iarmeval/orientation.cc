/*
 * Carries specimen tensors into geographic and tilt-corrected coordinates, with x north, y east
 * and z down. specimenInFrame asks frameAllowed whether the sample's orientation suffices, takes
 * the matrix from frameRotation, rotates the six elements and has describeTensor work out the
 * figures anew. tensorRotationMap expresses the same rotation as a 6 x 6 matrix on the six
 * elements, and directionOf turns a vector back into angles.
 */
#include "iarmeval/orientation.h"

#include <algorithm>
#include <cmath>

namespace iarmeval {
namespace {

constexpr double degree = 3.14159265358979323846 / 180.0;

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

Mat3 geographicRotation(double azimuth, double dip) {
  // The y axis is horizontal at right angles to the azimuth, so it is perpendicular to x whatever
  // the dip. Azimuth 0 and dip 0 give the identity.
  const Vec3 x = unitVector(azimuth, dip);
  const Vec3 y = unitVector(azimuth + 90, 0);
  const Vec3 z = cross(x, y);
  // The columns are the specimen axes in geographic coordinates.
  return {Vec3{x[0], y[0], z[0]}, Vec3{x[1], y[1], z[1]}, Vec3{x[2], y[2], z[2]}};
}

Mat3 tiltRotation(double bedDipDirection, double bedDip) {
  // Rotation about the strike (bedDipDirection - 90) by the dip, which brings
  // the bed's dip vector up to the horizontal.
  const double sa = -std::sin(bedDipDirection * degree);
  const double ca = std::cos(bedDipDirection * degree);
  const double cd = std::cos(bedDip * degree);
  const double sd = std::sin(bedDip * degree);
  // For a bed dipping 30 degrees toward 90, the dip vector (0, 0.866, 0.5) goes to (0, 1, 0), and
  // north, the strike, stays in place.
  return {Vec3{sa * sa + ca * ca * cd, ca * sa * (1 - cd), sd * ca},
          Vec3{ca * sa * (1 - cd), ca * ca + sa * sa * cd, -sa * sd}, Vec3{-ca * sd, sa * sd, cd}};
}

Mat3 multiplied(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
  return c;
}

std::array<double, 6> rotatedTensor(const std::array<double, 6>& s, const Mat3& r) {
  // The six elements are in the order 11, 22, 33, 12, 23, 13. The result is R K R^T, again
  // symmetric, so six elements are enough.
  const double k[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
  double rk[3][3];
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      rk[i][j] = r[i][0] * k[0][j] + r[i][1] * k[1][j] + r[i][2] * k[2][j];
    }
  }
  const auto element = [&](std::size_t i, std::size_t j) {
    return rk[i][0] * r[j][0] + rk[i][1] * r[j][1] + rk[i][2] * r[j][2];
  };
  return {element(0, 0), element(1, 1), element(2, 2), element(0, 1), element(1, 2), element(0, 2)};
}

std::array<double, 36> tensorRotationMap(const Mat3& r) {
  std::array<double, 36> map{};
  for (std::size_t k = 0; k < 6; ++k) {
    std::array<double, 6> unit{};
    unit[k] = 1;
    // Rotation is linear in the elements, so the image of the k-th unit tensor is column k of the
    // map, which is stored by rows.
    const std::array<double, 6> column = rotatedTensor(unit, r);
    for (std::size_t i = 0; i < 6; ++i) {
      map[i * 6 + k] = column[i];
    }
  }
  return map;
}

bool frameAllowed(const SampleOrientation& orientation, Frame frame) {
  switch (frame) {
  case Frame::Specimen:
    return true;
  case Frame::Geographic:
    return orientation.oriented;
  case Frame::TiltCorrected:
    return orientation.oriented && orientation.bedding;
  }
  return false;
}

Mat3 frameRotation(const SampleOrientation& orientation, Frame frame) {
  const Mat3 identity = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  // Missing data falls back to the nearest frame that can be had, without an error; frameAllowed
  // tells beforehand whether the frame asked for is the one returned.
  if (frame == Frame::Specimen || !orientation.oriented) {
    return identity;
  }
  const Mat3 geographic = geographicRotation(orientation.azimuth, orientation.dip);
  if (frame == Frame::Geographic || !orientation.bedding) {
    return geographic;
  }
  // The right-hand factor acts first: specimen to geographic, then the bed back to horizontal.
  return multiplied(tiltRotation(orientation.bedDipDirection, orientation.bedDip), geographic);
}

bool specimenInFrame(const SpecimenRecord& specimen, const SampleOrientation& orientation,
                     Frame frame, Evaluation* out, std::string* err) {
  if (!frameAllowed(orientation, frame)) {
    *err = std::string("the sample's orientation gives no ") + frameName(frame) + " coordinates";
    return false;
  }
  const std::array<double, 6> s = rotatedTensor(specimen.s, frameRotation(orientation, frame));
  const double critical5 = specimen.fit != nullptr ? specimen.fit->critical5 : 0;
  const double critical2 = specimen.fit != nullptr ? specimen.fit->critical2 : 0;
  if (!describeTensor(s, specimen.sigma, specimen.nf, critical5, critical2, out, err)) {
    return false;
  }
  out->meanRemanence = specimen.meanRemanence;
  // Six elements were fitted, so nf = 9 stands for 15 measurements.
  out->measurements = specimen.nf + 6;
  return true;
}

void directionOf(const Vec3& v, double* declination, double* inclination) {
  Vec3 u = v;
  if (u[2] < 0) {
    u = {-u[0], -u[1], -u[2]};
  }
  const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  double d = std::atan2(u[1], u[0]) / degree;
  if (d < 0) {
    d += 360;
  }
  // A tiny negative angle plus 360 can round to exactly 360, which becomes 0 here.
  if (d >= 360) {
    d -= 360;
  }
  *declination = d;
  *inclination = length > 0 ? std::asin(std::clamp(u[2] / length, -1.0, 1.0)) / degree : 0;
}

}  // namespace iarmeval
