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

// Puts the specimen, the standard or nothing in the holder; the position order
// starts again at position 1.
void setLoad(Instrument& inst, Load load);

// A one-line description of the state.
std::string statusLine(const Instrument& inst);

}  // namespace sim
