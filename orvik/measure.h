// The measurement menu of one magnetizing step and everything that runs from it:
// the holder-position keys and the three ways of measuring the positions (the
// automatic holder with its manipulator, the semi-automatic holder, the manual
// standard holder), repeat and single measurement, the measuring time, the Esc
// key that stops a running measurement, Kill, and the save that hands the step to
// the data files and the IARM table. Every key handler is bound by
// openMeasurementMenu (declared in handlers.h with escHandler, armEscKeys and
// disarmEscKeys, which are built here too).
//
// A sequence that meets a time-out, an Esc, an error reply or a reply that is no
// measurement ends where it is: a position is stored only when its result
// arrived, and the keys are left for the idle loop to enable again.
#pragma once

#include <string_view>

#include "orvik/orvik.h"
#include "orvik/step_files.h"

namespace orvik {

inline constexpr std::string_view kStartPositionOne = "     --> START POSITION Nr.1";
inline constexpr std::string_view kMissingPosition = "   ###  MISSING POSITION! ";

// F1..F6 of the measurement menu: measures holder position p (1..6). Positions 2..6
// are refused until position 1 is measured; positions the automatic holder does not
// have are refused with a message. Does nothing while a sequence is running.
void positionHandler(Orvik& o, int p);
// The body of the position keys: one position of the semi-automatic or manual
// holder, or the whole automatic sequence with its manipulator moves.
void runPositionMeasurement(Orvik& o);
// F7 "  LMP ": the next manual position set (2, 4 or 6 positions).
void positionSetHandler(Orvik& o);
// F9 " MTime": asks for the next measuring time (normal, short, long).
void timeHandler(Orvik& o);
// F10 " Kill ": after "Y" the step is abandoned and the main menu comes back.
void killHandler(Orvik& o);
// F8: before position 1 toggles repeat and single mode; with a complete set saves
// the step; with an incomplete set says a position is missing and saves nothing.
void repeatSaveHandler(Orvik& o);
// Before a single measurement (a position, the automatic sequence, a calibration,
// a holder correction): an instrument left in repeat mode by an earlier step is
// put back into single measurement with Esc, as the repeat key does, and its
// answer is awaited. False when no answer came: the caller's sequence ends there,
// and the next measurement tries again.
bool endRepeatMode(Orvik& o);

// --- Pieces, for the tests.

// The measuring-time command of each time: character 26, 25, 24.
std::string_view timeCommandOf(MeasuringTime time);
// The time after time in the order of the time key: normal, short, long, normal.
MeasuringTime nextMeasuringTime(MeasuringTime time);
// True when the manual holder turns to the opposite azimuthal position ("o") after
// position p of the set: after every offered position but the first and the last.
bool oppositeFollows(int manualPositionSet, int p);
// The direction bookkeeping of a save: marks the current direction done, decides
// allDirectionsDone, sets the table row of the step and moves currentDirection on
// (wrapping after the mode's last direction).
void markDirectionDone(RunState& run, IarmTable& table);
// What the data files keep of the step being saved (before markDirectionDone).
SavedStep savedStepOf(Orvik& o);

}  // namespace orvik
