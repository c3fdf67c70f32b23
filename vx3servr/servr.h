// VX3SERVR, the service terminal: puts the instrument into its diagnostic mode R,
// passes every key to the instrument, shows what comes back and appends the whole
// exchange to VX3.txt. Ctrl+Q leaves the diagnostic mode and ends the program.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "link/link.h"
#include "platform/platform.h"

namespace vx3servr {

inline constexpr const char* kLogFileName = "VX3.txt";
inline constexpr std::string_view kCfgDamagedText =
    "### Parameter Configuration File  PARVX3.CFG is missing or damaged";

inline constexpr std::string_view kVersionRequest = "\x10";       // Ctrl P
inline constexpr std::string_view kDiagnosticModeR = "\x14\x12";  // Ctrl T, Ctrl R
inline constexpr std::string_view kDiagnosticOff = "\x14\x03";    // Ctrl T, Ctrl C

// A reply item that has not ended this long after its read began is taken as it
// is (possibly empty), so that a silent instrument cannot hold the program.
inline constexpr float kReplyItemLimit = 3.0f;

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;

struct Servr {
  platform::Platform* platform = nullptr;
  console::Console con;
  ilink::InstrumentLink link;
  float comPort = 1;
  // VX3.txt has been started for this run; later appends go to it.
  bool logOpen = false;
  // Exchange text shown on the screen model but not yet on the disk. It is
  // written before the screen is next presented, and kept for another try when a
  // write fails.
  std::string pendingLog;
  bool logFailureShown = false;
  // The last byte shown was a carriage return: a line feed right after it adds no
  // second line end on the screen.
  bool afterCarriageReturn = false;
  bool ended = false;
  int exitCode = kExitNormal;
};

// The port from the text of PARVX3.CFG: the first number of the first line, any
// value other than 1 or 2 taken as 1; the rest of the line is passed over. False,
// with err, when the first line cannot be read.
[[nodiscard]] bool readComPort(std::string_view cfgText, float* comPort, std::string* err);

// Log items 1 to 4 of a run: an empty line, the date and from column 15 the time,
// 22 hyphens, an empty line; CR LF line ends.
std::string logRunHeader(std::string_view date, std::string_view time);

// Appends the pending exchange text to VX3.txt; true when nothing is left pending.
bool flushLog(Servr& s);
// Appends text to the log after what is pending (nothing while the log is not open).
void appendLog(Servr& s, std::string_view text);

// One text item from the serial port: leading blanks skipped, ended by a carriage
// return or a comma (neither is kept). Gives up after kReplyItemLimit seconds with
// what has come so far, and at once when the program has ended.
std::string readReplyItem(Servr& s);

// Ctrl+Q: leaves the diagnostic mode, logs and shows the instrument's answer,
// closes the log and the port and ends the program.
void exitHandler(Servr& s);

// The whole program on a platform; returns the exit status.
int runVx3servr(platform::Platform& host);

}  // namespace vx3servr
