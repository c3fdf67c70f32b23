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

// The commands, one per line, for --help and "help".
std::string_view controlHelpText();

}  // namespace sim
