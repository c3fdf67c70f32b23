/*
 * Resamples a group's specimen tensors and turns the resulting eigenvalues and axes into
 * confidence statistics. bootstrapGroup first works out, per specimen and frame, everything a draw
 * needs, then for each draw sums the picked tensors, takes the eigenvectors of their mean and
 * stores them in a Draws per frame. summarize reads those arrays back one principal axis at a
 * time, with axisStatistics for the directions and tailValues for the bounds. All randomness comes
 * from one local Random, consumed in a fixed order, so reordering the calls that draw from it
 * changes the results for a given seed.
 */
#include "iarmeval/bootstrap.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace iarmeval {
namespace {

constexpr double radian = 180.0 / 3.14159265358979323846;

// Advances *x by a fixed odd step and returns a scrambled copy of it. The state itself stays a
// plain counter, so calling it repeatedly on the same x gives a sequence.
std::uint64_t splitMix(std::uint64_t* x) {
  std::uint64_t z = (*x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// k must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined for a 64-bit
// value.
std::uint64_t rotl(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A vector of length 0 has no direction and comes back as the third axis, so callers get a unit
// vector and no division by zero.
Vec3 normalized(const Vec3& v) {
  const double l = std::sqrt(dot(v, v));
  return l > 0 ? Vec3{v[0] / l, v[1] / l, v[2] / l} : Vec3{0, 0, 1};
}

Vec3 crossed(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The third component counts downward, as the inclination taken from it shows. An axis has no
// sign, so either end may stand for it; one with v[2] exactly 0 is left as it is.
Vec3 lowerHemisphere(const Vec3& v) {
  return v[2] < 0 ? Vec3{-v[0], -v[1], -v[2]} : v;
}

// The layers of the ziggurat: x[i] their right edges, ratio[i] = x[i + 1] /
// x[i].
constexpr int zigguratLayers = 128;
constexpr double zigguratTail = 3.442619855899;
constexpr double zigguratArea = 9.91256303526217e-3;

struct Ziggurat {
  std::array<double, zigguratLayers + 1> x{};
  std::array<double, zigguratLayers> ratio{};
};

// Built on the first call and only read afterwards. A function-local static is initialized once
// even when several threads arrive together.
const Ziggurat& ziggurat() {
  static const Ziggurat z = [] {
    Ziggurat t;
    double f = std::exp(-0.5 * zigguratTail * zigguratTail);
    // The base layer also holds the tail, so its edge is a made-up width: its area divided by its
    // height, about 3.713 against the real edge of 3.4426. A point falling between the two stands
    // for the tail.
    t.x[0] = zigguratArea / f;
    t.x[1] = zigguratTail;
    t.x[zigguratLayers] = 0;
    for (std::size_t i = 2; i < zigguratLayers; ++i) {
      // Each layer has the same area, so its height is the area divided by the width of the layer
      // below. Adding that to the curve's height f and inverting exp(-x*x/2) gives the next edge:
      // from 3.4426 the next one is about 3.223. f must be updated after the edge, for the next
      // turn.
      t.x[i] = std::sqrt(-2 * std::log(zigguratArea / t.x[i - 1] + f));
      f = std::exp(-0.5 * t.x[i] * t.x[i]);
    }
    for (std::size_t i = 0; i < zigguratLayers; ++i) {
      // The last edge is 0, so the top layer's ratio is 0 and its points go through the exact test
      // in standardNormal.
      t.ratio[i] = t.x[i + 1] / t.x[i];
    }
    return t;
  }();
  return z;
}

// The drawn axes and values of one frame.
struct Draws {
  std::vector<double> tau;  // draw-major, 3 per draw
  std::vector<Vec3> axes;   // draw-major, 3 per draw
};

// Kent's statistics of the drawn axes about their mean: the ellipse that holds
// 95 % of them (the asymptotic form Tauxe's sbootpars uses).
void axisStatistics(const Draws& d, int axis, int draws, const Vec3& reference, Axis* mean,
                    ConfidenceEllipse* ellipse) {
  Vec3 sum{};
  for (int b = 0; b < draws; ++b) {
    Vec3 v = d.axes[static_cast<std::size_t>(3 * b + axis)];
    // The eigen solver may return either end of an axis. Without turning each onto the reference's
    // side, opposite ends would cancel in the sum.
    if (dot(v, reference) < 0) {
      v = {-v[0], -v[1], -v[2]};
    }
    for (std::size_t k = 0; k < 3; ++k) {
      sum[k] += v[k];
    }
  }
  const Vec3 m = normalized(sum);
  // A basis of the plane perpendicular to the mean.
  const Vec3 helper = std::fabs(m[2]) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  // The helper is chosen away from m, so this cross product cannot vanish. e1, e2 and m are then
  // mutually perpendicular unit vectors.
  const Vec3 e1 = normalized(crossed(helper, m));
  const Vec3 e2 = crossed(m, e1);
  double b11 = 0, b12 = 0, b22 = 0, mu = 0;
  for (int b = 0; b < draws; ++b) {
    const Vec3& v = d.axes[static_cast<std::size_t>(3 * b + axis)];
    const double along = dot(v, m);
    // The sign is taken anew against the mean just found, which may differ from the side the
    // reference gave. It applies to both plane coordinates, so the scatter is that of one end of
    // each axis.
    const double sign = along < 0 ? -1 : 1;
    const double x1 = sign * dot(v, e1);
    const double x2 = sign * dot(v, e2);
    b11 += x1 * x1;
    b12 += x1 * x2;
    b22 += x2 * x2;
    mu += sign * along;
  }
  const double count = draws;
  b11 /= count;
  b12 /= count;
  b22 /= count;
  mu /= count;
  // Eigen decomposition of the 2 x 2 scatter.
  const double half = 0.5 * (b11 + b22);
  const double radius = std::sqrt(0.25 * (b11 - b22) * (b11 - b22) + b12 * b12);
  const double large = half + radius;
  // Rounding can push the smaller eigenvalue slightly below 0 when the scatter is nearly a line,
  // and the square root below would then give NaN.
  const double small = std::max(0.0, half - radius);
  // The direction of the larger eigenvalue within the e1, e2 plane. With b11 = b22 = 0.02 and b12
  // = 0.01 the angle is 45 degrees and the eigenvalues are 0.03 and 0.01; for round scatter
  // atan2(0, 0) gives 0 and e1 is taken.
  const double angle = 0.5 * std::atan2(2 * b12, b11 - b22);
  const Vec3 major = {std::cos(angle) * e1[0] + std::sin(angle) * e2[0],
                      std::cos(angle) * e1[1] + std::sin(angle) * e2[1],
                      std::cos(angle) * e1[2] + std::sin(angle) * e2[2]};
  const Vec3 minor = crossed(m, major);
  // -2 ln 0.05 is about 5.99, the 95 % point of chi-square with two degrees of freedom.
  const double g = -2.0 * std::log(0.05) / (mu * mu);
  const auto semiAngle = [&](double lambda) {
    // For example, lambda = 0.01 with mu close to 1 gives x of about 0.245 and a semi-angle of
    // about 14.2 degrees. From x = 1 on the sine has no angle, and the ellipse is reported as 90
    // degrees.
    const double x = std::sqrt(lambda * g);
    return x < 1 ? std::asin(x) * radian : 90.0;
  };
  ellipse->eta = semiAngle(large);
  ellipse->etaToward = lowerHemisphere(major);
  ellipse->zeta = semiAngle(small);
  ellipse->zetaToward = lowerHemisphere(minor);
  const Vec3 axisVector = lowerHemisphere(m);
  mean->vector = axisVector;
  double declination = std::atan2(axisVector[1], axisVector[0]) * radian;
  if (declination < 0) {
    declination += 360;
  }
  // Adding 360 to a tiny negative angle can round to exactly 360; this brings it back to 0 so the
  // range stays [0, 360).
  if (declination >= 360) {
    declination -= 360;
  }
  mean->declination = declination;
  // Rounding may leave a unit vector's component just beyond 1, where asin gives NaN. The mean's
  // tau is not set here; summarize fills it in.
  mean->inclination = std::asin(std::clamp(axisVector[2], -1.0, 1.0)) * radian;
}

// The values of rank low (from the smallest) and high (of values.size()) in
// one pass: the few smallest and largest are kept sorted, most values pass
// with one comparison each. Same result as sorting.
void tailValues(const std::vector<double>& values, std::size_t low, std::size_t high,
                double* lowValue, double* highValue) {
  const std::size_t n = values.size();
  // Rank low needs the low + 1 smallest values and rank high the n - high largest. With 1000 draws
  // the ranks are 25 and 975, so 26 and 25 values are kept.
  const std::size_t keepLow = low + 1;
  const std::size_t keepHigh = n - high;
  // When the two tails cover more than half the values, keeping them saves nothing over a plain
  // sort. With 2 draws, for instance, 1 + 1 is more than 1.
  if (keepLow + keepHigh > n / 2) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    *lowValue = sorted[low];
    *highValue = sorted[high];
    return;
  }
  std::vector<double> smallest(values.begin(),
                               values.begin() + static_cast<std::ptrdiff_t>(keepLow));
  std::sort(smallest.begin(), smallest.end());
  for (std::size_t k = keepLow; k < n; ++k) {
    const double v = values[k];
    // The list is ascending, so its last entry is the one to beat. A smaller value replaces it and
    // sinks to its place; an equal one changes nothing in the result and is skipped.
    if (v < smallest.back()) {
      smallest.back() = v;
      for (std::size_t j = keepLow - 1; j > 0 && smallest[j] < smallest[j - 1]; --j) {
        std::swap(smallest[j], smallest[j - 1]);
      }
    }
  }
  // The largest: seeded with the first keepHigh values.
  std::vector<double> largest(values.begin(),
                              values.begin() + static_cast<std::ptrdiff_t>(keepHigh));
  std::sort(largest.begin(), largest.end());
  for (std::size_t k = keepHigh; k < n; ++k) {
    const double v = values[k];
    // The mirror image: the smallest of the kept large values sits in front, and a larger newcomer
    // rises toward the back.
    if (v > largest.front()) {
      largest.front() = v;
      for (std::size_t j = 0; j + 1 < keepHigh && largest[j] > largest[j + 1]; ++j) {
        std::swap(largest[j], largest[j + 1]);
      }
    }
  }
  *lowValue = smallest.back();
  *highValue = largest.front();
}

// Needs at least 2 draws, since the standard deviation divides by draws - 1; bootstrapGroup
// returns before this with fewer.
void summarize(Draws* d, int draws, const std::array<Vec3, 3>& reference, bool keep,
               BootstrapStatistics* out) {
  out->valid = true;
  out->draws = draws;
  std::vector<double> values(static_cast<std::size_t>(draws));
  for (int a = 0; a < 3; ++a) {
    const auto ua = static_cast<std::size_t>(a);
    double sum = 0;
    for (int b = 0; b < draws; ++b) {
      values[static_cast<std::size_t>(b)] = d->tau[static_cast<std::size_t>(3 * b + a)];
      sum += values[static_cast<std::size_t>(b)];
    }
    const double mean = sum / draws;
    double squares = 0;
    for (double v : values) {
      squares += (v - mean) * (v - mean);
    }
    out->tauSigma[ua] = std::sqrt(squares / (draws - 1));
    // The bounds are the values of rank 0.025 N and 0.975 N.
    const auto rank = [&](double share) {
      // The rank is cut down to a whole number and held to the last element. The result is a
      // position in values, not a value, so it stays usable after the sort below, which moves the
      // contents without reallocating.
      return values.begin() + static_cast<std::ptrdiff_t>(std::min(
                                  static_cast<std::size_t>(share * draws), values.size() - 1));
    };
    const auto low = rank(0.025);
    const auto high = rank(0.975);
    if (keep) {
      std::sort(values.begin(), values.end());
      out->sortedTau[ua].assign(values.begin(), values.end());
      out->tauLow[ua] = *low;
      out->tauHigh[ua] = *high;
    } else {
      tailValues(values, static_cast<std::size_t>(low - values.begin()),
                 static_cast<std::size_t>(high - values.begin()), &out->tauLow[ua],
                 &out->tauHigh[ua]);
    }
    // This fills the axis's vector and angles but not its tau, which is the mean of the drawn
    // values and is stored just after.
    axisStatistics(*d, a, draws, reference[ua], &out->axes[ua], &out->ellipses[ua]);
    out->axes[ua].tau = mean;
  }
}

}  // namespace

// splitMix maps different counters to different outputs, so the four words are distinct for each
// seed, 0 included. The state thus cannot be all zero, from which the generator would never leave.
void seedRandom(Random* random, std::uint64_t seed) {
  std::uint64_t x = seed;
  for (std::uint64_t& s : random->state) {
    s = splitMix(&x);
  }
}

std::uint64_t nextRandom(Random* random) {
  std::array<std::uint64_t, 4>& s = random->state;
  const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
  // Taken before s[1] changes. The exclusive-ors below each use words already updated above them,
  // so their order is part of the generator.
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

// The smallest result is 2^-54, not 0, so the logarithms in standardNormal stay finite.
double uniformOpen(Random* random) {
  // 53 random bits, shifted by half a step off 0.
  return (static_cast<double>(nextRandom(random) >> 11) + 0.5) * 0x1.0p-53;
}

// Scales the upper 32 bits to the range instead of taking a remainder: with n = 5, the word
// 0x80000000 stands for 2.5 and gives 2. One random word is used per call, and for n above 0 the
// result is below n.
std::uint32_t uniformBelow(Random* random, std::uint32_t n) {
  return static_cast<std::uint32_t>(((nextRandom(random) >> 32) * n) >> 32);
}

double standardNormal(Random* random) {
  // Marsaglia and Tsang's ziggurat in Doornik's form (128 layers): almost
  // every value costs one random word and a multiplication.
  const Ziggurat& z = ziggurat();
  while (true) {
    const std::uint64_t bits = nextRandom(random);
    // The low 7 bits pick the layer and the top 53 give u, so the two share no bits. u carries the
    // sign of the result.
    const auto layer = static_cast<std::size_t>(bits & 0x7f);
    const double u = 2 * ((static_cast<double>(bits >> 11) + 0.5) * 0x1.0p-53) - 1;
    // Such a point lies under the part of the layer that is wholly below the curve, so no
    // exponential is needed.
    if (std::fabs(u) < z.ratio[layer]) {
      return u * z.x[layer];
    }
    if (layer == 0) {
      // The tail beyond the last layer.
      double x = 0;
      double y = 0;
      do {
        // Both logarithms are zero or negative, so -x is the distance beyond the tail's start.
        // Pairs are drawn until one passes the test, and the sign then comes from the u already
        // drawn.
        x = std::log(uniformOpen(random)) / zigguratTail;
        y = std::log(uniformOpen(random));
      } while (-2 * y < x * x);
      return u < 0 ? x - zigguratTail : zigguratTail - x;
    }
    const double x = u * z.x[layer];
    // f0 and f1 are the curve's heights at the layer's two edges, divided by its height at x. A
    // random height between them is under the curve when it is below 1; otherwise the loop starts
    // over with a new layer.
    const double f0 = std::exp(-0.5 * (z.x[layer] * z.x[layer] - x * x));
    const double f1 = std::exp(-0.5 * (z.x[layer + 1] * z.x[layer + 1] - x * x));
    if (f1 + uniformOpen(random) * (f0 - f1) < 1.0) {
      return x;
    }
  }
}

// Hashes the name byte by byte (FNV-1a) and mixes in the level and the aarm flag, so a site and
// another group of the same name, or the two kinds of one group, start from different seeds.
std::uint64_t groupSeed(std::uint64_t runSeed, Level level, const std::string& name, bool aarm) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  }
  std::uint64_t x = runSeed ^ (h * 3) ^ (level == Level::Site ? 0x5151ull : 0x5a5aull) ^
                    (aarm ? 0xa000ull : 0xb000ull);
  splitMix(&x);
  return splitMix(&x);
}

// With L the factor, L times six independent standard normal values has the covariance (A^T A)^-1.
// A^T A must be invertible, so the directions have to determine all six tensor elements.
std::array<double, 36> designNoiseFactor(const DesignFit& fit) {
  const int equations = 3 * fit.design.directions;
  Eigen::MatrixXd a(equations, 6);
  for (int j = 0; j < equations; ++j) {
    for (int k = 0; k < 6; ++k) {
      a(j, k) = fit.model[static_cast<std::size_t>(j * 6 + k)];
    }
  }
  const Eigen::Matrix<double, 6, 6> gram = a.transpose() * a;
  const Eigen::Matrix<double, 6, 6> inverse = gram.inverse();
  const Eigen::LLT<Eigen::Matrix<double, 6, 6>> llt(inverse);
  const Eigen::Matrix<double, 6, 6> l = llt.matrixL();
  std::array<double, 36> out{};
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      out[static_cast<std::size_t>(r * 6 + c)] = l(r, c);
    }
  }
  return out;
}

void bootstrapGroup(const BootstrapInput& input, const BootstrapRequest& request,
                    std::array<BootstrapStatistics, frameCount>* out) {
  const auto n = static_cast<std::uint32_t>(input.tensors.size());
  const int draws = request.draws;
  // Two specimens resample into three different means only: the simple
  // bootstrap wants three at least.
  if (n < (request.parametric ? 2u : 3u) || draws < 2) {
    // *out is left untouched here, so valid keeps whatever the caller put there.
    return;
  }
  Random random;
  seedRandom(&random, request.seed);
  // The frames asked for, and per specimen and frame what a draw adds: its
  // tensor in that frame and, for the parametric draws, the map of six
  // normal values to its noise in that frame (its design's factor times its
  // sigma, rotated), worked out once for all draws.
  std::array<std::size_t, frameCount> frames{};
  std::size_t count = 0;
  // Tilt-corrected draws turned from the geographic ones need no sums.
  const bool turned = input.commonBedding && input.frames[1] && input.frames[2];
  for (std::size_t f = 0; f < frameCount; ++f) {
    // Frames to be summed get consecutive slots, and frames[slot] leads back to the frame number.
    // Frame 2 is left out only if frame 1 is drawn too, as its draws are made from those.
    if (input.frames[f] && !(turned && f == 2)) {
      frames[count++] = f;
    }
  }
  constexpr std::size_t block = 6 + 36;
  std::vector<double> terms(n * count * block);
  std::vector<Tensor6> traceRows(n);  // the noise's share of the trace
  for (std::uint32_t i = 0; i < n; ++i) {
    const double sigma = request.parametric ? input.sigmas[i] : 0;
    std::array<double, 36> noise{};
    if (request.parametric) {
      for (std::size_t k = 0; k < 36; ++k) {
        noise[k] = sigma * (*input.noise[i])[k];
      }
      for (std::size_t c = 0; c < 6; ++c) {
        // Elements 0 to 2 are the diagonal, so their noise rows add up to the trace. A rotation
        // keeps the trace, so one row per specimen serves every frame.
        traceRows[i][c] = noise[c] + noise[6 + c] + noise[12 + c];
      }
    }
    for (std::size_t slot = 0; slot < count; ++slot) {
      const std::size_t f = frames[slot];
      // Blocks of 42 numbers, 6 for the tensor and 36 for the noise map, by specimen and then
      // slot: with count = 2, specimen 2 in slot 1 starts at (2 * 2 + 1) * 42 = 210.
      double* at = &terms[(i * count + slot) * block];
      // Frame 0 is the specimen's own coordinates, so nothing is rotated and toFrame[0] is not
      // read.
      if (f == 0) {
        std::copy(input.tensors[i].begin(), input.tensors[i].end(), at);
        std::copy(noise.begin(), noise.end(), at + 6);
        continue;
      }
      const std::array<double, 36>& m = input.toFrame[f][i];
      for (std::size_t r = 0; r < 6; ++r) {
        double e = 0;
        for (std::size_t c = 0; c < 6; ++c) {
          e += m[r * 6 + c] * input.tensors[i][c];
        }
        at[r] = e;
        for (std::size_t c = 0; c < 6; ++c) {
          double v = 0;
          for (std::size_t k = 0; k < 6; ++k) {
            v += m[r * 6 + k] * noise[k * 6 + c];
          }
          at[6 + r * 6 + c] = v;
        }
      }
    }
  }
  std::array<Draws, frameCount> d;
  for (std::size_t f = 0; f < frameCount; ++f) {
    if (input.frames[f]) {
      d[f].tau.resize(static_cast<std::size_t>(3 * draws));
      d[f].axes.resize(static_cast<std::size_t>(3 * draws));
    }
  }
  const double inverseN = 1.0 / n;
  for (int b = 0; b < draws; ++b) {
    std::array<Tensor6, frameCount> sum{};
    for (std::uint32_t k = 0; k < n; ++k) {
      // One pick serves all slots, and so do the six normal values below, so the frames describe
      // the same resampled group.
      const std::uint32_t i = uniformBelow(&random, n);
      const double* base = &terms[i * count * block];
      if (!request.parametric) {
        for (std::size_t slot = 0; slot < count; ++slot) {
          for (std::size_t r = 0; r < 6; ++r) {
            sum[slot][r] += base[slot * block + r];
          }
        }
        continue;
      }
      double z[6];
      for (double& v : z) {
        v = standardNormal(&random);
      }
      // The pseudo-specimen is renormalized to trace 1, as its fit would be.
      double trace = 1;
      for (std::size_t c = 0; c < 6; ++c) {
        trace += traceRows[i][c] * z[c];
      }
      const double scale = 1 / trace;
      for (std::size_t slot = 0; slot < count; ++slot) {
        const double* at = base + slot * block;
        for (std::size_t r = 0; r < 6; ++r) {
          double e = at[r];
          for (std::size_t c = 0; c < 6; ++c) {
            e += at[6 + r * 6 + c] * z[c];
          }
          sum[slot][r] += e * scale;
        }
      }
    }
    for (std::size_t slot = 0; slot < count; ++slot) {
      const Tensor6& s = sum[slot];
      Eigen::Matrix3d m;
      // Tensor6 holds 11, 22, 33, 12, 23, 13; this spreads it into the symmetric matrix.
      m << s[0], s[3], s[5], s[3], s[1], s[4], s[5], s[4], s[2];
      m *= inverseN;
      Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
      solver.computeDirect(m);
      Draws& into = d[frames[slot]];
      for (int a = 0; a < 3; ++a) {
        const auto at = static_cast<std::size_t>(3 * b + a);
        // Eigen gives the eigenvalues in ascending order, so 2 - a puts the largest first.
        into.tau[at] = solver.eigenvalues()(2 - a);
        const auto v = solver.eigenvectors().col(2 - a);
        into.axes[at] = {v(0), v(1), v(2)};
      }
    }
    if (turned) {
      const std::array<Vec3, 3>& r = input.bedding;
      for (std::size_t a = 0; a < 3; ++a) {
        const std::size_t at = static_cast<std::size_t>(3 * b) + a;
        const Vec3& v = d[1].axes[at];
        // A rotation changes the axes but not the principal values.
        d[2].tau[at] = d[1].tau[at];
        d[2].axes[at] = {r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2],
                         r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2],
                         r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2]};
      }
    }
  }
  for (std::size_t f = 0; f < frameCount; ++f) {
    if (input.frames[f]) {
      summarize(&d[f], draws, input.referenceAxes[f], request.keepDraws, &(*out)[f]);
    }
  }
}

}  // namespace iarmeval
