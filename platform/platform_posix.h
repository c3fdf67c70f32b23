// The real backend of the Platform: the user's terminal through ncurses, the time
// of day, a termios serial device, and the printer (lp or an LPT1 link). A program
// makes one at start and drops it (or calls shutdownPosixPlatform) at the end; the
// terminal is restored then, and also when a termination or fatal signal ends
// the program, with the last screen left in place on the terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

// Takes over the terminal and returns the backend; null with err (one line, for
// stderr) when stdin or stdout is not a terminal, the terminal type is unknown,
// or a backend already exists.
std::unique_ptr<Platform> makePosixPlatform(std::string* err);

// Ends the backend made by makePosixPlatform: ends a print job, closes the serial
// port, restores the terminal's modes, cursor and colours and leaves the last
// presented screen on it with the cursor on the line below. Harmless when there is
// none; the backend's destructor and exit() call it too.
void shutdownPosixPlatform();

// How long the last picture before the end waits for a terminal that takes no
// output at all, in milliseconds (30 s; shorter in tests). After it the picture
// is given up and the program ends all the same.
void setTerminalStallLimitMs(int ms);

}  // namespace platform
