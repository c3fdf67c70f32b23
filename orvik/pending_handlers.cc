// Placeholders for the main-menu handlers that this build does not have yet. Each
// one tells the operator on row 20 and asks for a restart, so the main loop
// redraws the panel and rebinds the keys. Remove an entry here when its handler
// lands in its own file.

#include "console/console.h"
#include "orvik/handlers.h"
#include "orvik/termination.h"

namespace orvik {

namespace {

// The keys are cleared while the operator reads the message, as the settings
// handlers do; the restart binds them again.
void notAvailable(Orvik& o) {
  console::clearAllKeys(o.con);
  console::clearRows(o.con, 20);
  console::placeCursor(o.con, 20, 1);
  console::printLine(o.con, " *** Not available in this build");
  console::beep(o.con);
  console::placeCursor(o.con, 23, 1);
  console::printText(o.con, " --> Press any key to continue");
  console::waitKey(o.con);
  console::clearRows(o.con, 20);
  requestRestart(o);
}

}  // namespace

void modeHandler(Orvik& o) {
  notAvailable(o);
}
void deleteHandler(Orvik& o) {
  notAvailable(o);
}
void directionHandler(Orvik& o) {
  notAvailable(o);
}
void volumeHandler(Orvik& o) {
  notAvailable(o);
}
void calibrationHandler(Orvik& o) {
  notAvailable(o);
}
void standardHandler(Orvik& o) {
  notAvailable(o);
}
void holderHandler(Orvik& o) {
  notAvailable(o);
}
void speedHandler(Orvik& o) {
  notAvailable(o);
}
void holderCorrectionHandler(Orvik& o) {
  notAvailable(o);
}

}  // namespace orvik
