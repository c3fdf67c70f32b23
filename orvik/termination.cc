#include "orvik/termination.h"

#include "config/parameter_file.h"
#include "console/console.h"
#include "orvik/parameters.h"

namespace orvik {

namespace {

constexpr int kTerminationFrequency = 3000;
constexpr int kTerminationTicks = 10;

// What every end does last: the link closed, the whole screen free again, the
// keys cleared. The flows that are still on the stack see programEnded and the
// stop request and unwind; the screen as it is now is the one that stays.
void finish(Orvik& o, int exitCode) {
  ilink::closeLink(o.link);
  console::setPrintRegion(o.con, 1, 25);
  console::setColor(o.con, console::kColorNormal, 0);
  console::clearAllKeys(o.con);
  o.link.stopRequest = true;
  o.programEnded = true;
  o.exitCode = exitCode;
  o.finalScreen = o.con.cells;
  o.finalRow = o.con.row;
  o.finalColumn = o.con.column;
}

// No handler may start during the end: a key pressed while the tone sounds would
// otherwise run a command after the parameter file has been written. The labels
// stay until the keys are cleared.
void disableEveryKey(Orvik& o) {
  for (int n = 1; n <= 10; ++n) {
    console::disableKey(o.con, n);
  }
  for (int n = console::kFirstUserSlot; n <= console::kLastUserSlot; ++n) {
    console::disableKey(o.con, n);
  }
}

void terminate(Orvik& o, bool writeParameters) {
  if (o.programEnded) {
    return;
  }
  disableEveryKey(o);
  if (writeParameters && !orvik::writeParameters(o.con, o.params)) {
    // The reason is on the screen; the end goes on, as the operator asked for
    // it, but the status tells a calling script that the constants were lost.
    o.exitCode = kExitFailure;
  }
  console::tone(o.con, kTerminationFrequency, kTerminationTicks);
  console::setColor(o.con, console::kColorStatus);
  console::placeCursor(o.con, 23, 52);
  console::printText(o.con, "      *** Program terminated");
  console::setColor(o.con, console::kColorNormal);
  finish(o, o.exitCode);
}

}  // namespace

void requestRestart(Orvik& o) {
  o.run.restartRequest = 1;
}

void terminateProgram(Orvik& o) {
  terminate(o, true);
}

void terminateWithoutParameterWrite(Orvik& o) {
  terminate(o, false);
}

void endProgramAtOnce(Orvik& o) {
  if (o.programEnded) {
    return;
  }
  finish(o, kExitFailure);
}

}  // namespace orvik
