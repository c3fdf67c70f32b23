/*
 * Averages the tensors of a group and works out how well the mean's principal axes are known. For
 * Hext's statistics scatterMean reduces the tensors to mean, sigma and nf, and hextMean passes
 * these with the F quantiles to describeTensor. The Evaluation it fills is then the input of
 * jelinekStatistics, which goes back to the single tensors and measures their deviations in the
 * principal frame of that mean. Both take their quantiles from criticalValue, whose table is
 * shared by all callers and guarded by a mutex.
 */
#include "iarmeval/mean_tensor.h"

#include <Eigen/Dense>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace iarmeval {
namespace {

constexpr double radian = 180.0 / 3.14159265358979323846;
// Principal values closer than this do not fix the axes between them.
constexpr double equalTau = 1e-12;

// An axis has no sign, so v and -v are the same axis; the one with z >= 0 is kept.
Vec3 lowerHemisphere(const Vec3& v) {
  return v[2] < 0 ? Vec3{-v[0], -v[1], -v[2]} : v;
}

// With a, b the parts of a unit vector and u, v perpendicular unit vectors, the result has unit
// length as well.
Vec3 combined(double a, const Vec3& u, double b, const Vec3& v) {
  return lowerHemisphere({a * u[0] + b * v[0], a * u[1] + b * v[1], a * u[2] + b * v[2]});
}

// The F quantiles a run needs are few (nf = 6 (n - 1) for the group sizes
// met) and each costs some microseconds: kept once worked out.
double criticalValue(int df1, int df2) {
  // The lock is held while the quantile is computed, so no other thread can read the 0.0 that
  // emplace puts in as a placeholder.
  static std::mutex lock;
  static std::map<std::pair<int, int>, double> known;
  const std::lock_guard<std::mutex> hold(lock);
  const auto [at, fresh] = known.emplace(std::make_pair(df1, df2), 0.0);
  if (fresh) {
    at->second = fQuantile95(df1, df2);
  }
  return at->second;
}

}  // namespace

std::array<ConfidenceEllipse, 3> hextEllipses(const Evaluation& e) {
  const auto v = [&](int i) { return e.axes[static_cast<std::size_t>(i)].vector; };
  return {ConfidenceEllipse{e.e12, v(1), e.e13, v(2)}, ConfidenceEllipse{e.e12, v(0), e.e23, v(2)},
          ConfidenceEllipse{e.e13, v(0), e.e23, v(1)}};
}

ScatterMean scatterMean(const std::vector<Tensor6>& tensors) {
  ScatterMean m;
  const std::size_t n = tensors.size();
  if (n == 0) {
    return m;
  }
  // The deviations are taken of D = (s11, s22, s33, s12 + (s11 + s22) / 2, ...).
  const auto d = [](const Tensor6& s) {
    // Each off-diagonal element is taken together with half the sum of its two diagonal ones. The
    // isotropic tensor (1/3, 1/3, 1/3, 0, 0, 0) becomes 1/3 six times.
    return Tensor6{s[0],
                   s[1],
                   s[2],
                   s[3] + 0.5 * (s[0] + s[1]),
                   s[4] + 0.5 * (s[1] + s[2]),
                   s[5] + 0.5 * (s[0] + s[2])};
  };
  Tensor6 meanD{};
  for (const Tensor6& s : tensors) {
    const Tensor6 ds = d(s);
    for (std::size_t k = 0; k < 6; ++k) {
      m.mean[k] += s[k];
      meanD[k] += ds[k];
    }
  }
  for (std::size_t k = 0; k < 6; ++k) {
    m.mean[k] /= static_cast<double>(n);
    meanD[k] /= static_cast<double>(n);
  }
  double squares = 0;
  for (const Tensor6& s : tensors) {
    const Tensor6 ds = d(s);
    for (std::size_t k = 0; k < 6; ++k) {
      squares += (ds[k] - meanD[k]) * (ds[k] - meanD[k]);
    }
  }
  // Five tensors give nf = 24. A single one gives nf = 0, and sigma is then set to 0 instead of
  // dividing by zero.
  m.nf = 6 * (static_cast<int>(n) - 1);
  m.sigma = m.nf > 0 ? std::sqrt(squares / m.nf) : 0;
  return m;
}

bool hextMean(const std::vector<Tensor6>& tensors, Evaluation* out, std::string* err) {
  if (tensors.size() < 2) {
    *err = "a mean tensor with statistics needs at least two specimens";
    return false;
  }
  // With n >= 2 checked above, nf is at least 6, so both quantiles are defined.
  const ScatterMean m = scatterMean(tensors);
  if (!describeTensor(m.mean, m.sigma, m.nf, criticalValue(5, m.nf), criticalValue(2, m.nf), out,
                      err)) {
    return false;
  }
  out->measurements = static_cast<int>(tensors.size());
  return true;
}

JelinekStatistics jelinekStatistics(const std::vector<Tensor6>& tensors, const Evaluation& mean) {
  JelinekStatistics j;
  const int n = static_cast<int>(tensors.size());
  j.n = n;
  if (n < 3) {
    return j;
  }
  const std::array<double, 3> t = {mean.axes[0].tau, mean.axes[1].tau, mean.axes[2].tau};
  // Written as !(x > limit) so that a NaN also ends here. Only when neither gap is open does the
  // result stay invalid; one equal pair is handled axis by axis below.
  if (!(t[0] - t[1] > equalTau) && !(t[1] - t[2] > equalTau)) {
    return j;
  }
  Eigen::Matrix3d e;
  for (int c = 0; c < 3; ++c) {
    const Vec3& v = mean.axes[static_cast<std::size_t>(c)].vector;
    e.col(c) << v[0], v[1], v[2];
  }
  const Tensor6& s = mean.s;
  Eigen::Matrix3d mk;
  mk << s[0], s[3], s[5], s[3], s[1], s[4], s[5], s[4], s[2];
  Eigen::Matrix<double, 6, 6> covariance = Eigen::Matrix<double, 6, 6>::Zero();
  // Per specimen its deviation from the mean in the principal frame of the mean.
  std::vector<Eigen::Matrix3d> deviations;
  deviations.reserve(tensors.size());
  for (const Tensor6& x : tensors) {
    Eigen::Matrix<double, 6, 1> dev;
    for (int k = 0; k < 6; ++k) {
      dev(k) = x[static_cast<std::size_t>(k)] - s[static_cast<std::size_t>(k)];
    }
    covariance += dev * dev.transpose();
    Eigen::Matrix3d k;
    k << x[0], x[3], x[5], x[3], x[1], x[4], x[5], x[4], x[2];
    // In this frame the diagonal element d(i, i) is the first-order change of principal value i,
    // and d(i, a) is what turns axis i toward axis a.
    deviations.push_back(e.transpose() * (k - mk) * e);
  }
  // Scatter of the specimens over n - 1, of their mean over n more.
  const double toMean = 1.0 / (static_cast<double>(n - 1) * n);
  covariance *= toMean;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      j.covariance[static_cast<std::size_t>(r * 6 + c)] = covariance(r, c);
    }
  }
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (const Eigen::Matrix3d& d : deviations) {
      sum += d(i, i) * d(i, i);
    }
    j.tauError[static_cast<std::size_t>(i)] = std::sqrt(sum * toMean);
  }
  // For n = 10 this is 2.25 F(2, 8), about 10.0. The divisor n - 2 is why fewer than three tensors
  // are turned away at the top.
  j.criticalT2 = 2.0 * (n - 1) / (n - 2) * criticalValue(2, n - 2);
  for (int i = 0; i < 3; ++i) {
    const int a = i == 0 ? 1 : 0;
    const int b = i == 2 ? 1 : 2;
    // The axis turns toward axis a by d_ia / (t_i - t_a), toward b likewise.
    const double ga = t[static_cast<std::size_t>(i)] - t[static_cast<std::size_t>(a)];
    const double gb = t[static_cast<std::size_t>(i)] - t[static_cast<std::size_t>(b)];
    const Vec3& va = mean.axes[static_cast<std::size_t>(a)].vector;
    const Vec3& vb = mean.axes[static_cast<std::size_t>(b)].vector;
    ConfidenceEllipse& ellipse = j.ellipses[static_cast<std::size_t>(i)];
    if (!(std::fabs(ga) > equalTau) || !(std::fabs(gb) > equalTau)) {
      // Two equal principal values: the axis is free in their plane.
      const bool freeTowardA = !(std::fabs(ga) > equalTau);
      // For t = 0.35, 0.35, 0.30 the first axis has ga = 0: eta stays 90 toward the second axis,
      // while zeta toward the third is worked out from gb = 0.05.
      ellipse = {90, freeTowardA ? va : vb, 90, freeTowardA ? vb : va};
      if (freeTowardA && std::fabs(gb) > equalTau) {
        double sum = 0;
        for (const Eigen::Matrix3d& d : deviations) {
          sum += (d(i, b) / gb) * (d(i, b) / gb);
        }
        ellipse.zeta = std::atan(std::sqrt(j.criticalT2 * sum * toMean)) * radian;
      } else if (!freeTowardA) {
        double sum = 0;
        for (const Eigen::Matrix3d& d : deviations) {
          sum += (d(i, a) / ga) * (d(i, a) / ga);
        }
        ellipse.zeta = std::atan(std::sqrt(j.criticalT2 * sum * toMean)) * radian;
      }
      continue;
    }
    Eigen::Matrix2d w = Eigen::Matrix2d::Zero();
    for (const Eigen::Matrix3d& d : deviations) {
      const Eigen::Vector2d delta(d(i, a) / ga, d(i, b) / gb);
      w += delta * delta.transpose();
    }
    w *= toMean;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(w);
    // Increasing order: column 1 is the larger.
    const Eigen::Vector2d major = solver.eigenvectors().col(1);
    const Eigen::Vector2d minor = solver.eigenvectors().col(0);
    // Rounding can leave an eigenvalue slightly below zero, which would make the square root NaN.
    const double large = std::max(0.0, solver.eigenvalues()(1));
    const double small = std::max(0.0, solver.eigenvalues()(0));
    // The eigenvalue is a variance of the tangent of the turning angle: with T2 = 10 and 0.001 the
    // angle is atan(0.1), about 5.7 degrees.
    ellipse.eta = std::atan(std::sqrt(j.criticalT2 * large)) * radian;
    ellipse.etaToward = combined(major(0), va, major(1), vb);
    ellipse.zeta = std::atan(std::sqrt(j.criticalT2 * small)) * radian;
    ellipse.zetaToward = combined(minor(0), va, minor(1), vb);
  }
  j.valid = true;
  return j;
}

}  // namespace iarmeval
