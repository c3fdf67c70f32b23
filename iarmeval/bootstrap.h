// The bootstrap of a group's mean tensor (Constable and Tauxe 1990). Simple:
// each draw takes n specimens of the group at random with replacement and
// averages them. Parametric: the same, and each drawn specimen is replaced
// by a pseudo-specimen, its tensor plus the noise its own measurement gives
// (its sigma through its own design's least squares, renormalized to trace 1
// as the fit is). From the draws: the mean of each principal axis with the
// ellipse holding 95 % of the drawn axes (Kent's statistics, as Tauxe's
// sbootpars gives them), and the 2.5 % and 97.5 % bounds of each principal
// value. Draws come from a seed of their own, so a group gives the same
// results whatever else the run holds and however many threads it uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "iarmeval/groups.h"
#include "iarmeval/mean_tensor.h"

namespace iarmeval {

inline constexpr int defaultDraws = 1000;
inline constexpr std::uint64_t defaultSeed = 1;

struct BootstrapStatistics {
  bool valid = false;  // the draws were made (n >= 3 simple, 2 parametric; draws >= 2)
  int draws = 0;
  std::array<Axis, 3> axes{};  // mean axes of the draws (tau: mean of the drawn values)
  std::array<ConfidenceEllipse, 3> ellipses{};
  std::array<double, 3> tauLow{};   // 2.5 %
  std::array<double, 3> tauHigh{};  // 97.5 %
  std::array<double, 3> tauSigma{};
  // The drawn principal values, each sorted ascending, kept only when asked
  // for (plots of their cumulative distributions).
  std::array<std::vector<float>, 3> sortedTau;
};

// The small, fast generator of the draws (xoshiro256**, seeded by
// splitmix64): the same numbers on every machine.
struct Random {
  std::array<std::uint64_t, 4> state{};
};
void seedRandom(Random* random, std::uint64_t seed);
std::uint64_t nextRandom(Random* random);
double uniformOpen(Random* random);  // in (0, 1)
std::uint32_t uniformBelow(Random* random, std::uint32_t n);
double standardNormal(Random* random);  // ziggurat (Marsaglia and Tsang)

// A seed for one group from the run's seed and the group's identity.
std::uint64_t groupSeed(std::uint64_t runSeed, Level level, const std::string& name, bool aarm);

// The noise a design gives a normalized tensor of sigma 1: the lower Cholesky
// factor of (A^T A)^-1, row-major 6 x 6.
std::array<double, 36> designNoiseFactor(const DesignFit& fit);

// What one group's bootstrap draws from: per specimen its tensor, sigma and
// design noise factor, and per frame the 6 x 6 map from specimen coordinates
// into that frame (absent frames: empty).
struct BootstrapInput {
  std::vector<Tensor6> tensors;  // specimen coordinates
  std::vector<double> sigmas;
  std::vector<const std::array<double, 36>*> noise;  // per specimen
  std::array<std::vector<std::array<double, 36>>, frameCount> toFrame;
  std::array<bool, frameCount> frames{};                        // which frames to give
  std::array<std::array<Vec3, 3>, frameCount> referenceAxes{};  // the mean tensor's axes
  // Every specimen has the same bedding: the tilt-corrected draws are the
  // geographic ones turned by this rotation (rows), with the same values.
  bool commonBedding = false;
  std::array<Vec3, 3> bedding{};
};

struct BootstrapRequest {
  int draws = defaultDraws;
  std::uint64_t seed = defaultSeed;
  bool parametric = false;
  bool keepDraws = false;
};

// Runs the draws and fills out[frame] for every frame asked for.
void bootstrapGroup(const BootstrapInput& input, const BootstrapRequest& request,
                    std::array<BootstrapStatistics, frameCount>* out);

}  // namespace iarmeval
