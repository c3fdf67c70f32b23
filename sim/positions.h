// The holder position that the next measurement is made in. The manipulator of
// the VX-3A sets it ("y" position 1, "t" the next of 1..3). A position set by hand
// is followed from the commands the measuring program sends around its
// measurements, so that the demo needs no one to tell the simulator:
//
//   - "i" after a measurement means the person sets the next position;
//   - standard holder: the program sends "o" after every position of its set but
//     the first and the last, so "i" without "o" after a position above 1 closes
//     the set and the next measurement is position 1 of a new step; the order is
//     1, 2, 3, ... as far as the set goes (2, 4 or 6 positions);
//   - automatic holder: 1, 2, 3, then position 1 of a new step;
//   - a measuring-time command starts the order again at position 1 (the program
//     sends one before each step, calibration and holder correction);
//   - measurements without "i" in between (a series) stay in their position.
#pragma once

#include "sim/sim_config.h"

namespace sim {

struct PositionFollower {
  int position = 1;           // where the next measurement is made
  int measured = 0;           // position of the last measurement; 0 after a move
  bool awaitingNext = false;  // "i" came after a measurement
  bool sawOpposite = false;   // "o" came after that "i"
  bool setComplete = false;   // the last position of a set has been measured
};

// A measurement starts. True when it is position 1 of a new step, after a
// complete set.
bool startMeasurement(PositionFollower& follower, Holder holder);

// "i": holder to the main azimuthal position.
void noteMainAzimuth(PositionFollower& follower);
// "o": holder to the opposite azimuthal position.
void noteOppositeAzimuth(PositionFollower& follower);
// "y": manipulator to the init position, which is position 1.
void noteManipulatorInit(PositionFollower& follower);
// "t": manipulator to the next position, 1..3 round.
void noteManipulatorNext(PositionFollower& follower);
// A measuring-time command: the order starts again at position 1.
void noteTimeCommand(PositionFollower& follower, Holder holder);
// The position is set from outside (control channel); 1..6.
void setPosition(PositionFollower& follower, int position);
// A new thing in the holder: position 1, no set under way.
void resetFollower(PositionFollower& follower);

}  // namespace sim
