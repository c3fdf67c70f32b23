// The simulated VX-3 / VX-3A without any I/O. The host's bytes go in with the
// time they arrive; the instrument's replies come out when they are due. Commands
// are taken one after the other: a command that arrives while the instrument is
// busy (measuring, moving) is answered after the work in hand, except Esc, which
// stops at once, and "x", which ends a repeat series with the result in progress.
// All times are seconds on the caller's clock (virtual or real); durations are
// multiplied by config.timeScale, so at 0 every reply is due at once (a repeat
// series still gives one result per kSeriesGapAtZeroScale, so that the host can
// act between results).
#pragma once

#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/positions.h"
#include "sim/sim_config.h"

namespace sim {

inline constexpr double kSeriesGapAtZeroScale = 0.01;

enum class MeasuringTime { Normal, Short, Long };

// One reply on its way. Measurement results are written when they are due, so
// that they show the state of that moment (the end of a series, a new specimen).
struct PendingReply {
  double due = 0;
  char command = 0;
  bool measurement = false;
  bool seriesMember = false;
  int position = 1;
  std::string text;
  bool faulty = false;
  Fault fault;
};

struct Instrument {
  SimConfig config;
  PositionFollower follower;

  Speed speed = Speed::High;
  MeasuringTime measuringTime = MeasuringTime::Normal;
  int manualRange = -1;  // kAutoRange
  bool repeatMode = false;
  bool seriesRunning = false;
  bool seriesEndRequested = false;
  bool diagnostic = false;
  bool serviceEscape = false;  // Ctrl T came; the next byte is its argument
  bool azimuthOpposite = false;
  bool manipulatorUp = false;
  int step = 1;  // magnetizing step of the demo, 1..stepsOfMode
  // The step that the measuring program's recovery table says it measures
  // next, and that table's mode; 0: no table known, the demo counts by itself.
  int tableStep = 0;
  MagnetizingMode tableMode = MagnetizingMode::A;
  // The field the specimen was last magnetized in; 0 after a remanence given
  // by its components.
  int magnetizedDirection = 1;
  bool magnetizedAnti = false;

  std::string lastResult;  // the last measurement result, with its bar
  std::deque<PendingReply> queue;
  double busyUntil = 0;
  bool vanished = false;
  std::mt19937_64 rng;

  // The latest bytes the host sent, for a test to read.
  std::string received;
};

// A fresh instrument: at rest, high speed, normal time, auto range, single mode.
void initInstrument(Instrument& inst, const SimConfig& config);

// The host wrote these bytes at time now.
void hostBytes(Instrument& inst, double now, std::string_view bytes);

// When the next reply byte is due; +infinity when nothing is coming.
double nextOutputTime(const Instrument& inst);

// Removes and returns the bytes due at or before now.
std::string takeOutput(Instrument& inst, double now);

// The position the next measurement is made in (1..6).
int currentPosition(const Instrument& inst);

// Magnetizes the specimen in direction 1..6, or its antiparallel.
void magnetize(Instrument& inst, int direction, bool antiparallel);

// The step that the measuring program measures next by its recovery table
// (IARM6.TMP as text): the step after the highest saved one, as the program
// offers it, or 1 when no step is saved or all of them are. 0 when the text is
// not such a table. The table's mode goes to *mode.
int nextStepOfTable(std::string_view table, MagnetizingMode* mode);

// The host read the recovery table again (empty text: there is none). While the
// demo follows, each measurement of the specimen is made in the field of the
// table's next step; without a table the demo counts complete sets itself.
void noteRecoveryTable(Instrument& inst, std::string_view table);

// The demo follows again: the specimen back in the holder, magnetized for the
// step it would be at.
void followAgain(Instrument& inst);

// Puts the specimen, the standard or nothing in the holder; the position order
// starts again at position 1.
void setLoad(Instrument& inst, Load load);

// A one-line description of the state.
std::string statusLine(const Instrument& inst);

// The state as a person at the instrument sees it, a few short lines: what is
// in the holder, the field it was magnetized in, the next position, the faults.
std::vector<std::string> stateLines(const Instrument& inst);

}  // namespace sim
