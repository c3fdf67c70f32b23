// The settings of the simulated magnetometer: which model it is, what its pick-up
// really does at each speed, what sits in the holder, and which faults it is to
// show. One SimConfig is given at start (options of vx3sim, or a test); the engine
// keeps its own copy and the control channel changes that copy while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Model { Vx3, Vx3A };

// The holder types of the measuring program, with its stored numbers. Auto and
// SemiAuto are the same automatic holder; Manual is the standard holder.
enum class Holder { Auto = 0, SemiAuto = 1, Manual = 2 };

// The specimen shapes of the measuring program, with its stored numbers.
enum class SpecimenShape { Cylinder = 0, Cube = 1 };

// Rotation speeds, with the program's stored numbers.
enum class Speed { High = 0, Low = 1 };

// What sits in the holder.
enum class Load { Specimen, Standard, Empty };

// The magnetizing modes A..D of an IARM run, which the demo follows.
enum class MagnetizingMode { A = 1, B = 2, C = 3, D = 4 };

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // rows

// A remanence pair in the pick-up frame, as a moment (A/m x ccm).
struct Pair {
  double a = 0;
  double b = 0;
};

enum class FaultKind {
  NoReply,     // the reply is not sent
  Late,        // the reply comes lateSeconds later than it would
  Garbled,     // a few characters of the reply are replaced
  Truncated,   // the reply is cut to half, carriage return kept
  ErrorReply,  // a measurement answers "#E"; another command answers "#E Error"
  Overflow,    // a measurement answers "OVERFLOW"
  MoveError,   // a movement answers with a "#"
  NoMarker,    // a measurement reply without its "*"
  Dropped,     // dropCount bytes of the reply are lost
  Vanish,      // half the reply is sent, then the device is gone for good
};

// One fault waiting for its reply. command 0 means the fault's default target:
// any reply for NoReply, Late, Garbled, Truncated, Dropped and Vanish; the next
// measurement result for ErrorReply, Overflow and NoMarker; the next movement
// ("i", "o", "y", "t", "r", "w") for MoveError.
struct Fault {
  FaultKind kind = FaultKind::NoReply;
  char command = 0;
  double lateSeconds = 30;  // real seconds, not scaled by the time scale
  int dropCount = 3;
};

struct SimConfig {
  Model model = Model::Vx3A;
  // How the measuring program drives the holder, and the specimen's shape; they
  // decide the components that each position presents to the pick-up.
  Holder holder = Holder::Auto;
  SpecimenShape shape = SpecimenShape::Cylinder;

  // The pick-up's true phase (degrees) and gain (moment per instrument unit) at
  // high and low speed. A calibration of the measuring program should find them.
  double phaseHigh = -36.0;
  double gainHigh = 6.75;
  double phaseLow = 73.5;
  double gainLow = 71.5;

  // The holders' own remanence: the standard holder one pair, the automatic
  // holder one pair per position 1..3, moments in the pick-up frame.
  Pair holderStd;
  std::array<Pair, 3> holderAuto{};

  // The specimen: remanence in specimen coordinates (A/m) and volume (ccm).
  Vec3 specimenRemanence{2.75, 0.125, 0.05};
  double specimenVolume = 10.0;
  // The calibration standard: magnetized along the specimen z axis.
  double standardMagnetization = 10.0;
  double standardVolume = 10.0;
  Load load = Load::Specimen;

  // Magnetizing in direction k gives the remanence anisotropy * (field unit vector).
  Mat3 anisotropy{{{2.75, 0.125, 0.05}, {0.125, 2.5, -0.1}, {0.05, -0.1, 2.25}}};
  MagnetizingMode mode = MagnetizingMode::A;
  // The demo: follow the positions in the program's order and magnetize in the
  // next direction after each complete set.
  bool followDemo = true;

  // Standard deviation of the noise on each reading, in instrument units.
  double noise = 0;
  uint64_t seed = 1;
  // Multiplies every measuring and movement time; 0 answers at once.
  double timeScale = 0;

  // The reply to Ctrl P; empty gives a text by the model.
  std::string firmware;

  std::vector<Fault> faults;
};

}  // namespace sim
