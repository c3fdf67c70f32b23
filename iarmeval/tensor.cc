/*
 * Fits the anisotropy tensor of a specimen and derives its statistics. prepareFit runs once per
 * design: it checks that the directions suffice and stores the solution operator, the forward
 * model and the critical values in a DesignFit. evaluateLine then needs only plain sums over those
 * arrays to get the tensor, its trace and the residual sigma, and hands the normalized elements to
 * describeTensor for axes, shape figures and tests. describeTensor can also be called directly
 * with a tensor whose sigma is known. Failures return false with a sentence in err.
 */
#include "iarmeval/tensor.h"

#include <Eigen/Dense>
#include <algorithm>
#include <boost/math/distributions/fisher_f.hpp>
#include <cmath>
#include <limits>

namespace iarmeval {
namespace {

constexpr double radian = 180.0 / 3.14159265358979323846;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Below this sigma of a trace-1 tensor the fit is exact to rounding.
constexpr double exactSigma = 1e-12;
// Principal values closer than this are equal to rounding.
constexpr double equalTau = 1e-12;

// Domain and overflow errors come back as values, not as exceptions.
using QuietPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

// Rows of the 3 component equations of one unit field h in s.
void equationRows(const Vec3& h, double rows[3][6]) {
  // Columns follow s = (K11, K22, K33, K12, K23, K13). The first row is M1 = K11 h1 + K12 h2 + K13
  // h3, hence entries in columns 0, 3 and 5.
  const double r[3][6] = {
      {h[0], 0, 0, h[1], 0, h[2]}, {0, h[1], 0, h[0], h[2], 0}, {0, 0, h[2], 0, h[1], h[0]}};
  std::copy(&r[0][0], &r[0][0] + 18, &rows[0][0]);
}

// The difference is between two principal values, and f is the square root of twice the critical
// F. Equal values leave the axes free to turn into each other, so the angle is 90 rather than a
// division by 0.
double confidenceAngle(double f, double sigma, double difference) {
  if (std::fabs(difference) <= equalTau) {
    return 90;
  }
  return std::atan(f * sigma / (2 * std::fabs(difference))) * radian;
}

// Worst condition of the normal equations a design may have: beyond it the
// noise of one component is magnified more than a thousandfold.
constexpr double smallestCondition = 1e-6;

// Direction i fills rows 3i to 3i + 2, so the measured values must come in the same order: x, y, z
// of one direction after another.
Eigen::MatrixXd equationsOf(const Design& design) {
  Eigen::MatrixXd a(3 * design.directions, 6);
  for (int i = 0; i < design.directions; ++i) {
    double rows[3][6];
    equationRows(design.field[static_cast<std::size_t>(i)], rows);
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 6; ++k) {
        a(3 * i + r, k) = rows[r][k];
      }
    }
  }
  return a;
}

}  // namespace

double fQuantile95(int df1, int df2) {
  const boost::math::fisher_f_distribution<double, QuietPolicy> distribution(df1, df2);
  return boost::math::quantile(distribution, 0.95);
}

bool determinesTensor(const Design& design) {
  if (design.directions != 3 && design.directions != 6) {
    return false;
  }
  const Eigen::MatrixXd a = equationsOf(design);
  // The singular values of this product are the squares of those of a, so the limit of 1e-6 allows
  // a ratio of 1e-3 in a itself. Fields along x, y and z give 1, 1, 1, 2, 2, 2, a ratio of 0.5.
  const Eigen::Matrix<double, 6, 6> gram = a.transpose() * a;
  const Eigen::JacobiSVD<Eigen::Matrix<double, 6, 6>> svd(gram);
  const auto& singular = svd.singularValues();
  // The values come sorted in decreasing order. Without the test for above 0, all-zero fields
  // would pass as 0 >= 0.
  return std::isfinite(singular(0)) && singular(0) > 0 &&
         singular(5) >= smallestCondition * singular(0);
}

bool prepareFit(const Design& design, DesignFit* fit, std::string* err) {
  if (!determinesTensor(design)) {
    *err = design.label + ": the directions do not determine the tensor";
    return false;
  }
  const int equations = 3 * design.directions;
  const Eigen::MatrixXd a = equationsOf(design);
  const Eigen::Matrix<double, 6, 6> gram = a.transpose() * a;
  const Eigen::LDLT<Eigen::Matrix<double, 6, 6>> ldlt(gram);
  if (ldlt.info() != Eigen::Success) {
    *err = design.label + ": the directions do not determine the tensor";
    return false;
  }
  // Solving for the transpose gives the 6 by 3n operator that turns measurements directly into
  // tensor elements. The fit is written only from here on, so a failure leaves it untouched.
  const Eigen::MatrixXd solve = ldlt.solve(a.transpose());
  fit->design = design;
  // 3 for three directions and 12 for six, so never 0, which evaluateLine relies on when it
  // divides by nf.
  fit->nf = equations - 6;
  for (int k = 0; k < 6; ++k) {
    for (int j = 0; j < equations; ++j) {
      // Rows are packed with a stride of 3n, not of the array's full capacity: for three
      // directions the row of K22 starts at index 9. evaluateLine has to index the same way.
      fit->solve[static_cast<std::size_t>(k * equations + j)] = solve(k, j);
      fit->model[static_cast<std::size_t>(j * 6 + k)] = a(j, k);
    }
  }
  fit->critical5 = fQuantile95(5, fit->nf);
  fit->critical2 = fQuantile95(2, fit->nf);
  return true;
}

bool describeTensor(const std::array<double, 6>& s, double sigma, int nf, double critical5,
                    double critical2, Evaluation* out, std::string* err) {
  Eigen::Matrix3d k;
  k << s[0], s[3], s[5], s[3], s[1], s[4], s[5], s[4], s[2];
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(k);
  if (solver.info() != Eigen::Success) {
    *err = "the principal axes could not be found";
    return false;
  }
  // Eigen gives the values in increasing order.
  for (int i = 0; i < 3; ++i) {
    const int column = 2 - i;
    Eigen::Vector3d v = solver.eigenvectors().col(column);
    // An eigenvector's sign is arbitrary; turning it downward gives each axis one direction and an
    // inclination of at least 0.
    if (v(2) < 0) {
      v = -v;
    }
    Axis& axis = out->axes[static_cast<std::size_t>(i)];
    axis.tau = solver.eigenvalues()(column);
    axis.vector = {v(0), v(1), v(2)};
    double declination = std::atan2(v(1), v(0)) * radian;
    if (declination < 0) {
      declination += 360;
    }
    // A tiny negative angle plus 360 rounds to exactly 360, which has to become 0.
    if (declination >= 360) {
      declination -= 360;
    }
    axis.declination = declination;
    axis.inclination = std::asin(std::clamp(v(2), -1.0, 1.0)) * radian;
  }
  const double t1 = out->axes[0].tau;
  const double t2 = out->axes[1].tau;
  const double t3 = out->axes[2].tau;
  out->s = s;
  out->sigma = sigma;
  out->nf = nf;
  out->critical5 = critical5;
  out->critical2 = critical2;
  // The ratios and logarithms below need positive values; the negated form also rejects NaN. On
  // this failure the axes, s, sigma and critical values are already in out, but the shape figures
  // and tests are not.
  if (!(t3 > 0)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "smallest principal value t3 = %.6f is not above 0 (t1 %.6f, t2 %.6f): "
                  "noise on a nearly isotropic specimen?",
                  t3, t1, t2);
    *err = text;
    return false;
  }
  out->p = t1 / t3;
  out->lineation = t1 / t2;
  out->foliation = t2 / t3;
  const double l1 = std::log(t1);
  const double l2 = std::log(t2);
  const double l3 = std::log(t3);
  const double mean = (l1 + l2 + l3) / 3;
  out->pJelinek = std::exp(std::sqrt(
      2 * ((l1 - mean) * (l1 - mean) + (l2 - mean) * (l2 - mean) + (l3 - mean) * (l3 - mean))));
  // T is 1 when t1 = t2 (oblate) and -1 when t2 = t3 (prolate). Values 0.36, 0.34 and 0.30 give P
  // = 1.2, P' = 1.205 and T = 0.37.
  out->shape = l1 - l3 > equalTau ? (2 * l2 - l1 - l3) / (l1 - l3) : nan;

  const double tbar = (s[0] + s[1] + s[2]) / 3;
  out->exactFit = !(sigma > exactSigma);
  // Without scatter the F values would divide by about 0, so the flags come from comparing the
  // principal values themselves.
  if (out->exactFit) {
    out->fTest = out->f12 = out->f23 = nan;
    out->anisotropic = t1 - t3 > equalTau;
    out->distinct12 = t1 - t2 > equalTau;
    out->distinct23 = t2 - t3 > equalTau;
  } else {
    const double squares = t1 * t1 + t2 * t2 + t3 * t3;
    out->fTest = 0.4 * (squares - 3 * tbar * tbar) / (sigma * sigma);
    // With t1 - t2 = 0.02 and sigma = 0.005, f12 is 8: distinct for nf = 12 (critical value 3.89)
    // but not for nf = 3 (9.55).
    out->f12 = 0.5 * ((t1 - t2) / sigma) * ((t1 - t2) / sigma);
    out->f23 = 0.5 * ((t2 - t3) / sigma) * ((t2 - t3) / sigma);
    out->anisotropic = out->fTest > critical5;
    out->distinct12 = out->f12 > critical2;
    out->distinct23 = out->f23 > critical2;
  }
  // This makes e12 and f12 agree: f12 equals critical2 just where e12 is atan(0.5), about 26.6
  // degrees, and smaller angles mean distinct axes. The same holds for e23 and f23.
  const double f = std::sqrt(2 * critical2);
  const double angleSigma = out->exactFit ? 0 : sigma;
  out->e12 = confidenceAngle(f, angleSigma, t1 - t2);
  out->e23 = confidenceAngle(f, angleSigma, t2 - t3);
  out->e13 = confidenceAngle(f, angleSigma, t1 - t3);
  return true;
}

bool evaluateLine(const DesignFit& fit, const DatLine& line, Evaluation* out, std::string* err) {
  const int equations = 3 * fit.design.directions;
  // The loops below index the line's values with the design's count, so the two must match.
  if (line.directions != fit.design.directions) {
    *err = "the line and the design differ in their number of directions";
    return false;
  }
  double largest = 0;
  for (int j = 0; j < equations; ++j) {
    largest = std::max(largest, std::fabs(line.values[static_cast<std::size_t>(j)]));
  }
  if (largest == 0) {
    *err = "zero tensor: every remanence value is 0";
    return false;
  }
  std::array<double, 6> raw{};
  for (int k = 0; k < 6; ++k) {
    double sum = 0;
    for (int j = 0; j < equations; ++j) {
      sum += fit.solve[static_cast<std::size_t>(k * equations + j)] *
             line.values[static_cast<std::size_t>(j)];
    }
    raw[static_cast<std::size_t>(k)] = sum;
  }
  // The check is relative to the largest value, so it works at any strength of remanence, and a
  // NaN trace fails it too.
  const double trace = raw[0] + raw[1] + raw[2];
  // A remanence tensor has a positive trace well clear of the rounding of its
  // elements; anything else is not a magnetized specimen (or its signs are
  // wrong).
  if (!(trace > 1e-9 * largest)) {
    char text[120];
    std::snprintf(text, sizeof text, "degenerate tensor: its trace %.4g A/m is not above 0", trace);
    *err = text;
    return false;
  }
  std::array<double, 6> s{};
  for (std::size_t k = 0; k < 6; ++k) {
    s[k] = raw[k] / trace;
  }
  double squares = 0;
  for (int j = 0; j < equations; ++j) {
    double modelled = 0;
    for (int k = 0; k < 6; ++k) {
      modelled += fit.model[static_cast<std::size_t>(j * 6 + k)] * s[static_cast<std::size_t>(k)];
    }
    // Measurements are divided by the trace as s was, so sigma is relative: a trace of 10 turns
    // raw elements 3.6, 3.4, 3.0 into 0.36, 0.34, 0.30.
    const double residual = line.values[static_cast<std::size_t>(j)] / trace - modelled;
    squares += residual * residual;
  }
  const double sigma = std::sqrt(squares / fit.nf);
  // Set before the call because describeTensor sees only normalized values and leaves these two
  // fields alone.
  out->meanRemanence = trace / 3;
  out->measurements = equations;
  return describeTensor(s, sigma, fit.nf, fit.critical5, fit.critical2, out, err);
}

}  // namespace iarmeval
