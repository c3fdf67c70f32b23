/*
 * Turns what the configuration has in the holder into the two numbers of a reading, and gives the
 * field and remanence of a magnetizing step. readingsFor picks remanence, volume and holder pair,
 * lets presentedPair choose the components, then applies gain and phase. stepDirection yields the
 * direction and sign that fieldDirection and magnetizedRemanence take. Nothing here keeps state
 * between calls.
 */
#include "sim/physics.h"

#include <cmath>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kHalfRoot = std::sqrt(0.5);

// Auto holder positions above 3 have no holder pair of their own and present as
// the position three below.
int automaticPosition(int position) {
  // Position 5 gives (5 - 1) % 3 + 1 = 2. Anything below 1 counts as 1, so the result less one is
  // a valid index into holderAuto.
  if (position < 1) {
    return 1;
  }
  return (position - 1) % 3 + 1;
}

}  // namespace

Pair presentedPair(Holder holder, SpecimenShape shape, int position, const Vec3& m) {
  const double x = m[0];
  const double y = m[1];
  const double z = m[2];
  if (holder == Holder::Manual) {
    switch (position) {
    case 2:
      return {y, z};
    case 3:
      return {-x, -z};
    case 4:
      return {-y, -z};
    case 5:
      return {-x, -y};
    case 6:
      return {x, y};
    default:
      return {x, z};
    }
  }
  double u = x;
  double v = y;
  // The standard holder has returned above, so the shape matters only in the automatic one.
  if (shape == SpecimenShape::Cube) {
    u = (x - y) * kHalfRoot;
    v = (x + y) * kHalfRoot;
  }
  switch (automaticPosition(position)) {
  case 2:
    return {z, -v};
  case 3:
    return {-v, u};
  default:
    return {u, z};
  }
}

std::pair<double, double> readingsFor(const SimConfig& config, Holder holder, SpecimenShape shape,
                                      int position, Speed speed) {
  Vec3 m{0, 0, 0};
  double volume = 0;
  SpecimenShape presentedShape = shape;
  // An empty holder leaves m and volume zero, so only the holder's own pair is read.
  if (config.load == Load::Specimen) {
    m = config.specimenRemanence;
    volume = config.specimenVolume;
  } else if (config.load == Load::Standard) {
    m = {0, 0, config.standardMagnetization};
    volume = config.standardVolume;
    presentedShape = SpecimenShape::Cylinder;
  }
  const Pair p = presentedPair(holder, presentedShape, position, m);
  const Pair h = holder == Holder::Manual
                     ? config.holderStd
                     : config.holderAuto[static_cast<std::size_t>(automaticPosition(position) - 1)];
  const bool high = speed == Speed::High;
  const double gain = high ? config.gainHigh : config.gainLow;
  const double phase = (high ? config.phaseHigh : config.phaseLow) * kPi / 180.0;
  // With the default settings at high speed, the standard in position 1 gives a = 0 and b = 100 /
  // 6.75 = 14.81, which the phase of -36 degrees turns into (-8.71, 11.99).
  const double a = (volume * p.a + h.a) / gain;
  const double b = (volume * p.b + h.b) / gain;
  return {a * std::cos(phase) + b * std::sin(phase), -a * std::sin(phase) + b * std::cos(phase)};
}

Vec3 fieldDirection(int direction, bool antiparallel) {
  // Direction 1, and any number outside 2..6, keeps this +x.
  Vec3 f{1, 0, 0};
  switch (direction) {
  case 2:
    f = {0, 1, 0};
    break;
  case 3:
    f = {0, 0, 1};
    break;
  case 4:
    f = {kHalfRoot, kHalfRoot, 0};
    break;
  case 5:
    f = {0, kHalfRoot, kHalfRoot};
    break;
  case 6:
    f = {kHalfRoot, 0, kHalfRoot};
    break;
  default:
    break;
  }
  if (antiparallel) {
    for (double& c : f) {
      c = -c;
    }
  }
  return f;
}

Vec3 magnetizedRemanence(const Mat3& anisotropy, int direction, bool antiparallel) {
  const Vec3 f = fieldDirection(direction, antiparallel);
  Vec3 m{0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      m[static_cast<std::size_t>(i)] +=
          anisotropy[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] *
          f[static_cast<std::size_t>(j)];
    }
  }
  return m;
}

int stepsOfMode(MagnetizingMode mode) {
  switch (mode) {
  case MagnetizingMode::A:
    return 12;
  case MagnetizingMode::D:
    return 3;
  default:
    return 6;
  }
}

// Steps count from 1. In mode A steps 7 and 8 give direction 4, parallel then antiparallel; mode C
// ends at step 6, hence at direction 3.
void stepDirection(MagnetizingMode mode, int step, int* direction, bool* antiparallel) {
  if (mode == MagnetizingMode::A || mode == MagnetizingMode::C) {
    *direction = (step + 1) / 2;
    *antiparallel = step % 2 == 0;
  } else {
    *direction = step;
    *antiparallel = false;
  }
}

}  // namespace sim
