/*
 * Tracks the holder position as a small state machine. An "i" after a measurement only marks a
 * move as pending; resolve settles it when the next measurement or time command arrives, because
 * an "o" in between can still change the outcome.
 */
#include "sim/positions.h"

namespace sim {

namespace {

constexpr int kAutomaticPositions = 3;
constexpr int kManualPositions = 6;

// Decides the position the person has set after the last "i".
void resolve(PositionFollower& f, Holder holder) {
  if (!f.awaitingNext) {
    return;
  }
  f.awaitingNext = false;
  const int p = f.measured;
  f.measured = 0;
  // With the standard holder, position 2 followed by "i" alone closes a two-position set; position
  // 1 never closes one.
  const bool last = holder == Holder::Manual ? (p > 1 && !f.sawOpposite) || p >= kManualPositions
                                             : p >= kAutomaticPositions;
  if (last) {
    f.position = 1;
    f.setComplete = true;
  } else {
    f.position = p + 1;
  }
}

}  // namespace

bool startMeasurement(PositionFollower& f, Holder holder) {
  resolve(f, holder);
  bool newStep = false;
  if (f.position == 1 && f.setComplete) {
    newStep = true;
    f.setComplete = false;
  } else if (f.position != 1) {
    f.setComplete = false;
  }
  // Set as soon as position 3 is measured, since "y" and "t" bypass resolve and the return to
  // position 1 must still report a new step. It has to follow the clearing above.
  if (holder != Holder::Manual && f.position >= kAutomaticPositions) {
    f.setComplete = true;
  }
  f.measured = f.position;
  return newStep;
}

void noteMainAzimuth(PositionFollower& f) {
  if (f.measured > 0) {
    f.awaitingNext = true;
    f.sawOpposite = false;
  }
}

void noteOppositeAzimuth(PositionFollower& f) {
  if (f.awaitingNext) {
    f.sawOpposite = true;
  }
}

void noteManipulatorInit(PositionFollower& f) {
  f.position = 1;
  f.awaitingNext = false;
  f.measured = 0;
}

void noteManipulatorNext(PositionFollower& f) {
  const int from = f.position > kAutomaticPositions ? kAutomaticPositions : f.position;
  f.position = from % kAutomaticPositions + 1;
  f.awaitingNext = false;
  f.measured = 0;
}

void noteTimeCommand(PositionFollower& f, Holder holder) {
  // Resolving first records a set closed by the last "i" before the position returns to 1.
  resolve(f, holder);
  f.position = 1;
  f.measured = 0;
}

void setPosition(PositionFollower& f, int position) {
  f.position = position;
  f.awaitingNext = false;
  f.measured = 0;
}

void resetFollower(PositionFollower& f) {
  f = PositionFollower{};
}

}  // namespace sim
