// PARVX3.CFG on ORVIK's screen: config/ reads and writes the file, these say on
// the screen what went wrong.
#pragma once

#include "config/parameter_set.h"
#include "console/console.h"

namespace orvik {

// Reads PARVX3.CFG of the current directory into p. When it is missing or
// damaged, prints the message, the line that does not read, beeps, prints an
// empty line and the hint to copy the file, leaves p as it was and returns false;
// the caller then ends the program without writing the file.
bool readParameters(console::Console& con, config::ParameterSet& p, bool* manipulatorReady,
                    bool* orientationIllegal);
// The message of a parameter file that is missing or damaged, from the cursor:
// damage (the line that does not read) when it is not empty, a beep, an empty
// line and the hint to copy the file.
void reportParameterFileDamage(console::Console& con, const std::string& damage);
// Replaces PARVX3.CFG with the thirteen lines of p. On failure prints a "### "
// line with the reason, beeps and returns false.
bool writeParameters(console::Console& con, const config::ParameterSet& p);

}  // namespace orvik
