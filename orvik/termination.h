// How ORVIK asks its main loop to start over, and how it ends. The program ends
// only here: terminateProgram is the common end; the two other ends serve the
// failures that must not write the parameter file. An end sets programEnded, which
// every loop tests, so the flows unwind to runOrvik; the screen the end left is
// kept and shown again when they have.
#pragma once

#include "orvik/orvik.h"

namespace orvik {

// restartRequest = 1: the idle loop ends and the main loop binds everything again.
void requestRestart(Orvik& o);

// The common end: writes PARVX3.CFG, tone 3000 Hz for 10 ticks, "      *** Program
// terminated" at row 23, column 52 in colour 15, region 1..25, colour 7 on 0,
// closes the link, clears the keys.
void terminateProgram(Orvik& o);
// The same end without writing PARVX3.CFG, after the file could not be read, so a
// damaged file is not replaced by partly read values.
void terminateWithoutParameterWrite(Orvik& o);
// Ends at once, without the parameter-file write, the tone or the message (an
// invalid data file): closes the link, region 1..25, colour 7 on 0, clears the keys.
void endProgramAtOnce(Orvik& o);

}  // namespace orvik
