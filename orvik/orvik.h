// The one shared state of an ORVIK run: the console, the instrument link, the
// parameter set, the run state and the tables of the measurement. The main loop
// and every key handler work on this record; handlers talk to the interrupted flow
// only through its flags. setUpOrvik wires the link's hooks into the record, so the
// record must stay where it was set up for the whole run.
#pragma once

#include "config/parameter_set.h"
#include "console/console.h"
#include "link/link.h"
#include "orvik/correction.h"
#include "orvik/data_file_set.h"
#include "orvik/iarm.h"
#include "orvik/result_screen.h"
#include "orvik/results.h"
#include "orvik/run_state.h"
#include "platform/platform.h"

namespace orvik {

// Exit status of the program: 0 after F10, 1 after an end on a failure (parameter
// file missing or damaged, illegal orientation parameters, invalid data file).
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;

struct Orvik {
  platform::Platform* platform = nullptr;
  console::Console con;
  ilink::InstrumentLink link;
  config::ParameterSet params;
  RunState run;
  DataFileSet files;
  // The IARM table of the specimen, with the specimen record it belongs to.
  IarmTable iarm;
  // The step being measured: its readings, their evaluation, the working values of
  // the correction and what the measurement screen shows.
  ReadingSet readings;
  MagnetizationResult result;
  CorrectionState correction;
  MeasurementScreen screen;

  // Set by terminateProgram and by the ends that skip it: every loop of the
  // program stops at its next test of this flag.
  bool programEnded = false;
  int exitCode = kExitNormal;
  // The screen as the end left it; shown again once the flows have unwound.
  platform::ScreenImage finalScreen{};
  int finalRow = 1;
  int finalColumn = 1;
};

// Starts the console on the platform and connects the link to the console, to the
// port and speed of the parameter set and to the program's hooks (panel redraw,
// parameter-file write, restart request, Esc keys).
void setUpOrvik(Orvik& o, platform::Platform* platform);

}  // namespace orvik
