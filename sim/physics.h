// The physics of the simulated spinner: what the pick-up reads for a specimen in
// one holder position.
//
// A specimen of remanence M = (x, y, z) A/m (specimen coordinates) and volume V ccm
// carries the moment V * M. In each holder position the spinner sees two of its
// components, (A, B), in the pick-up frame. They are chosen so that the measuring
// program, which subtracts the holder and then changes signs and order of the pair
// by position, gets back x, y and z:
//
//   standard holder (Manual)        automatic holder (Auto, SemiAuto)
//   P1  ( x,  z)                    P1  ( u,  z)
//   P2  ( y,  z)                    P2  ( z, -v)
//   P3  (-x, -z)                    P3  (-v,  u)
//   P4  (-y, -z)                    positions 4..6 present as 1..3
//   P5  (-x, -y)
//   P6  ( x,  y)
//
// with u = x, v = y for a cylinder, and for a cube, which sits in the automatic
// holder turned by 45 degrees, u = (x - y) / sqrt 2, v = (x + y) / sqrt 2. The
// holder's own remanence h (a moment pair in the pick-up frame: one pair for the
// standard holder, one per position 1..3 for the automatic holder) adds to the
// pair. The pick-up turns the moment pair by its true phase and divides it by its
// true gain G at the current speed:
//
//   (a, b) = (V * (A, B) + h) / G
//   first  =  a cos(phase) + b sin(phase)
//   second = -a sin(phase) + b cos(phase)
//
// which is exactly undone by the program's phase and gain correction when its
// calibration found the true phase and gain. The calibration standard is a
// cylinder of magnetization Ms along z and volume Vs, so in position 1 it reads
// (0, Vs * Ms / G) turned by the phase. Noise and the 4-digit range of the reply
// are added by the engine, not here.
#pragma once

#include <utility>

#include "sim/sim_config.h"

namespace sim {

// The pair (A, B) that a remanence m presents in a holder position (1..6), in the
// units of m.
Pair presentedPair(Holder holder, SpecimenShape shape, int position, const Vec3& m);

// The two readings, in instrument units, of what the configuration has in the
// holder (specimen, standard or nothing), holder remanence included, no noise.
std::pair<double, double> readingsFor(const SimConfig& config, Holder holder, SpecimenShape shape,
                                      int position, Speed speed);

// The unit vector of the magnetizing field of direction 1..6: +x, +y, +z, then
// (x + y), (y + z), (z + x) normalized; the antiparallel step reverses it.
Vec3 fieldDirection(int direction, bool antiparallel);

// The remanence that magnetizing in that field leaves: anisotropy * field.
Vec3 magnetizedRemanence(const Mat3& anisotropy, int direction, bool antiparallel);

// Magnetizing steps of one specimen in a mode: 12 in A, 6 in B and C, 3 in D.
int stepsOfMode(MagnetizingMode mode);

// The field of step 1..stepsOfMode: modes A and C alternate parallel and
// antiparallel steps of each direction, modes B and D have one step per direction.
void stepDirection(MagnetizingMode mode, int step, int* direction, bool* antiparallel);

}  // namespace sim
