// A tensor from specimen coordinates to geographic and tilt-corrected ones.
// Geographic: the specimen's x axis points to the sample's azimuth and dips
// by its dip (downward positive), y is horizontal 90 degrees clockwise of x,
// z = x cross y. Tilt-corrected: the geographic tensor rotated about the
// strike of the bedding until the bed is horizontal (x north, y east, z down).
#pragma once

#include <array>

#include "iarmeval/design.h"
#include "iarmeval/groups.h"

namespace iarmeval {

using Mat3 = std::array<Vec3, 3>;  // rows

// Rows are the specimen axes x, y, z in geographic coordinates' transposed
// form: geographic vector = m * specimen vector.
Mat3 geographicRotation(double azimuth, double dip);

// Geographic vector to tilt-corrected vector.
Mat3 tiltRotation(double bedDipDirection, double bedDip);

Mat3 multiplied(const Mat3& a, const Mat3& b);

// The tensor s = (s11, s22, s33, s12, s23, s13) in the rotated coordinates:
// R K R^T.
std::array<double, 6> rotatedTensor(const std::array<double, 6>& s, const Mat3& r);

// The linear map of the six elements under R K R^T, row-major 6 x 6, for
// rotating many tensors by the same R.
std::array<double, 36> tensorRotationMap(const Mat3& r);

// Whether the orientation allows the frame, and the rotation from specimen
// coordinates into it (the identity for Frame::Specimen).
bool frameAllowed(const SampleOrientation& orientation, Frame frame);
Mat3 frameRotation(const SampleOrientation& orientation, Frame frame);

// A specimen's tensor in a frame with its own Hext statistics (the sigma and
// nf of its fit, the critical values of its design). Fails (err) when the
// orientation does not allow the frame.
[[nodiscard]] bool specimenInFrame(const SpecimenRecord& specimen,
                                   const SampleOrientation& orientation, Frame frame,
                                   Evaluation* out, std::string* err);

// Declination (0 to below 360) and inclination of a unit vector, both in
// degrees; the vector is taken with z >= 0 (lower hemisphere).
void directionOf(const Vec3& v, double* declination, double* inclination);

}  // namespace iarmeval
