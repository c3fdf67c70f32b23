// The control channel of the running simulator: one text line in, one line out.
// It does what a person at the instrument would do (set the holder position,
// magnetize the specimen, put the standard in) and injects faults. The answer
// begins with "ok" or "error".
#pragma once

#include <string>
#include <string_view>

#include "sim/engine.h"

namespace sim {

struct ControlAnswer {
  std::string text;     // one line, no line end
  bool quit = false;    // "quit": the program is to end
  bool replug = false;  // "replug": the device is to come back after a vanish
};

// Runs one command line.
ControlAnswer runControl(Instrument& inst, std::string_view line);

// The commands, one per line, for --help and "help".
std::string_view controlHelpText();

}  // namespace sim
