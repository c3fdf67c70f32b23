// The remanence anisotropy tensor of one specimen: the symmetric K with
// M = K h for each magnetizing direction h, by least squares over the 3n
// component equations, as s = (K11, K22, K33, K12, K23, K13); normalized to
// trace 1, its principal values and axes, the shape figures and Hext's
// statistics (F tests against the F distribution, confidence half-angles).
// Eigen and Boost.Math stay inside tensor.cc.
#pragma once

#include <array>
#include <string>

#include "iarmeval/dat_line.h"
#include "iarmeval/design.h"

namespace iarmeval {

// What a design contributes to every specimen, worked out once: the least
// squares solution operator, the forward model and the 95 % critical values
// for nf = 3n - 6 degrees of freedom.
struct DesignFit {
  Design design;
  int nf = 0;
  std::array<double, 6 * 3 * maxDirections> solve{};  // s_k = sum_j solve[k * 3n + j] m_j
  std::array<double, 3 * maxDirections * 6> model{};  // m_j = sum_k model[j * 6 + k] s_k
  double critical5 = 0;                               // F(5, nf) at 95 %
  double critical2 = 0;                               // F(2, nf) at 95 %
};

// True when the design's unit fields fix the six tensor elements well: the
// normal equations' condition (smallest over largest singular value) is at
// least 1e-6, so no direction is nearly redundant.
bool determinesTensor(const Design& design);

// Prepares the fit of a design; fails (err) when its directions do not fix
// the six tensor elements.
[[nodiscard]] bool prepareFit(const Design& design, DesignFit* fit, std::string* err);

struct Axis {
  double tau = 0;          // normalized principal value
  double declination = 0;  // degrees, 0 to below 360, specimen coordinates
  double inclination = 0;  // degrees, 0 to 90
  Vec3 vector{};           // unit vector with z >= 0
};

// Every figure of one specimen. A figure that does not exist for the data
// (T of an isotropic tensor, the F values of an exact fit) is NaN here and is
// never printed as a number.
struct Evaluation {
  double meanRemanence = 0;   // trace / 3 of K, A/m
  std::array<double, 6> s{};  // K normalized to trace 1
  double sigma = 0;           // of the normalized fit
  int nf = 0;
  int measurements = 0;        // component equations, 3n (nf = measurements - 6)
  std::array<Axis, 3> axes{};  // t1 >= t2 >= t3
  double p = 0;                // t1 / t3
  double lineation = 0;        // L = t1 / t2
  double foliation = 0;        // F = t2 / t3
  double pJelinek = 0;         // P'
  double shape = 0;            // T
  double fTest = 0, f12 = 0, f23 = 0;
  double critical5 = 0, critical2 = 0;
  bool exactFit = false;  // sigma 0: the F values do not exist
  bool anisotropic = false, distinct12 = false, distinct23 = false;
  double e12 = 0, e23 = 0, e13 = 0;  // degrees
};

// Evaluates one line with the fit of its design (line.directions must match).
// Fails with a sentence in err for a zero or degenerate tensor, or one whose
// smallest principal value is not above 0.
[[nodiscard]] bool evaluateLine(const DesignFit& fit, const DatLine& line, Evaluation* out,
                                std::string* err);

// Principal values and axes, shape figures and Hext's statistics of a
// normalized s with its sigma and nf (critical values given). Fails when t3 is
// not above 0.
[[nodiscard]] bool describeTensor(const std::array<double, 6>& s, double sigma, int nf,
                                  double critical5, double critical2, Evaluation* out,
                                  std::string* err);

// The 95 % quantile of the F distribution with df1 and df2 degrees of freedom.
double fQuantile95(int df1, int df2);

}  // namespace iarmeval
