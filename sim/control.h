// The control channel of the running simulator: one text line in, one line out.
// It does what a person at the instrument would do (set the holder position,
// magnetize the specimen, put the standard in) and injects faults. The answer
// begins with "ok" or "error".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sim/engine.h"

namespace sim {

struct ControlAnswer {
  std::string text;     // one line, no line end
  bool quit = false;    // "quit": the program is to end
  bool replug = false;  // "replug": the device is to come back after a vanish
  // "stream COUNT [BAUD]": COUNT bytes of the line stream (sim/stream.h) to send,
  // paced at BAUD (10 bit times a byte), or as fast as the line takes them at 0.
  // "stream" alone asks how many are left.
  bool stream = false;
  std::size_t streamCount = 0;
  double streamBaud = 0;
};

// Runs one command line.
ControlAnswer runControl(Instrument& inst, std::string_view line);

// The commands, one per line with what each does, for --help.
std::string controlHelpText();
// The commands as the console lists them above its prompt, for a pane of 69
// columns: the ones an operator of the demo reaches for with a word each, the
// rest named on the last lines.
std::string consoleHelpText();

}  // namespace sim
