// What must hold of the simulator's configuration after any options or control
// lines: every number finite, times, noise and counts not negative, volumes and
// gains above zero, every choice one of its values.
#pragma once

#include <cmath>

#include "sim/sim_config.h"
#include "tests/fuzz/fuzz_check.h"

namespace fuzz {

inline void checkSimConfig(const sim::SimConfig& c) {
  FUZZ_CHECK(c.model == sim::Model::Vx3 || c.model == sim::Model::Vx3A);
  FUZZ_CHECK(static_cast<int>(c.holder) >= 0 && static_cast<int>(c.holder) <= 2);
  FUZZ_CHECK(c.shape == sim::SpecimenShape::Cylinder || c.shape == sim::SpecimenShape::Cube);
  FUZZ_CHECK(static_cast<int>(c.mode) >= 1 && static_cast<int>(c.mode) <= 4);
  FUZZ_CHECK(std::isfinite(c.phaseHigh) && std::isfinite(c.phaseLow));
  for (double v : {c.gainHigh, c.gainLow, c.specimenVolume, c.standardVolume}) {
    FUZZ_CHECK(std::isfinite(v) && v > 0);
  }
  FUZZ_CHECK(std::isfinite(c.standardMagnetization));
  FUZZ_CHECK(std::isfinite(c.noise) && c.noise >= 0);
  FUZZ_CHECK(std::isfinite(c.timeScale) && c.timeScale >= 0);
  FUZZ_CHECK(std::isfinite(c.holderStd.a) && std::isfinite(c.holderStd.b));
  for (const sim::Pair& p : c.holderAuto) {
    FUZZ_CHECK(std::isfinite(p.a) && std::isfinite(p.b));
  }
  for (double v : c.specimenRemanence) {
    FUZZ_CHECK(std::isfinite(v));
  }
  for (const sim::Vec3& row : c.anisotropy) {
    for (double v : row) {
      FUZZ_CHECK(std::isfinite(v));
    }
  }
  for (const sim::Fault& f : c.faults) {
    FUZZ_CHECK(std::isfinite(f.lateSeconds) && f.lateSeconds >= 0);
    FUZZ_CHECK(f.dropCount >= 0);
  }
}

}  // namespace fuzz
