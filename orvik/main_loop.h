// ORVIK: start-up (title, intro, recovery of an unfinished specimen, parameter
// file, data-file set, panel and link check), then the main loop. Each pass of the
// loop checks the stored values, binds the main menu to F1..F10, tells a VX-3A
// from a VX-3 by moving the manipulator, sends the speed and idles while the key
// handlers run; a handler that changed something asks for a restart and the loop
// binds everything again. The program ends only through termination.h.
#pragma once

#include "orvik/orvik.h"
#include "platform/platform.h"

namespace orvik {

// The whole program on the platform; returns its exit status (orvik.h).
int runOrvik(platform::Platform& platform);

// The steps of the run, for the program and its tests.
void startUp(Orvik& o);
// Runs main-loop passes until the program ends.
void mainLoop(Orvik& o);
// Moves the manipulator to its rest and init positions; both answers "Ok" make
// the instrument a VX-3A (manipulatorReady), anything else sets the SemiAuto
// holder for the run.
void manipulatorCheck(Orvik& o);
// F10 " Exit ": asks "Sure to close", and with unsaved IARM data asks again,
// then ends the program.
void exitHandler(Orvik& o);

}  // namespace orvik
