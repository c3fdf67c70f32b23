// The mean tensor of a group of specimens with two kinds of statistics.
// Hext from the scatter: the mean of the normalized tensors, with sigma and
// nf = 6 (n - 1) from the deviations of the specimens (as Tauxe's sbar
// computes them) fed into Hext's tests and confidence angles. Jelinek (1978):
// the covariance of the mean tensor from the specimens, turned into the 95 %
// confidence ellipse of each principal axis (Hotelling's T^2 with n - 1 degrees
// of freedom) and the standard error of each principal value.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "iarmeval/design.h"
#include "iarmeval/tensor.h"

namespace iarmeval {

using Tensor6 = std::array<double, 6>;

// The 95 % confidence ellipse about one principal axis: two semi-angles in
// degrees, each with the unit vector (z >= 0) it points toward, perpendicular
// to the axis and to each other. For Hext's statistics eta points toward the
// next principal axis (V2 for V1, V1 for V2 and V3) and zeta toward the
// remaining one; for Jelinek's and the bootstrap's, eta is the larger
// semi-angle. 90 degrees: the axis is not determined in that direction.
struct ConfidenceEllipse {
  double eta = 0;
  Vec3 etaToward{};
  double zeta = 0;
  Vec3 zetaToward{};
};

// Hext's ellipses of an Evaluation in that form.
std::array<ConfidenceEllipse, 3> hextEllipses(const Evaluation& e);

// Mean, sigma and nf as sbar computes them: nf = 6 (n - 1), sigma^2 = the sum
// of squared deviations of (s11, s22, s33, s12 + (s11 + s22) / 2,
// s23 + (s22 + s33) / 2, s13 + (s11 + s33) / 2) over nf. Needs n >= 2.
struct ScatterMean {
  Tensor6 mean{};
  double sigma = 0;
  int nf = 0;
};
ScatterMean scatterMean(const std::vector<Tensor6>& tensors);

// The mean tensor described with Hext's statistics from the scatter (critical
// values F(5, nf) and F(2, nf) at 95 %). Fails (err) when n < 2 or the mean's
// smallest principal value is not above 0.
[[nodiscard]] bool hextMean(const std::vector<Tensor6>& tensors, Evaluation* out, std::string* err);

struct JelinekStatistics {
  bool valid = false;  // needs n >= 3 and distinct principal values
  int n = 0;
  // Covariance of the mean tensor's six elements (s order), from the
  // specimens' scatter divided by n.
  std::array<double, 36> covariance{};
  std::array<double, 3> tauError{};  // standard error of t1, t2, t3
  std::array<ConfidenceEllipse, 3> ellipses{};
  double criticalT2 = 0;  // 2 (n - 1) / (n - 2) F(2, n - 2) at 95 %
};

// Jelinek's statistics of the mean of the tensors, whose principal axes are
// given by mean (the hextMean of the same tensors).
JelinekStatistics jelinekStatistics(const std::vector<Tensor6>& tensors, const Evaluation& mean);

}  // namespace iarmeval
