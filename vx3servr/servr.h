// VX3SERVR, the service terminal: puts the instrument into its diagnostic mode R,
// passes every key to the instrument, shows what comes back and appends the whole
// exchange to VX3.txt. Ctrl+Q leaves the diagnostic mode and ends the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "link/link.h"
#include "platform/files.h"
#include "platform/log_sync.h"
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

// A sync of the log starts this long after its oldest byte not yet synced came
// at the latest; it runs beside the program (LogSync), which never waits for
// it. With the sync's own time (a few milliseconds, tens on a busy disk) a
// power cut loses at most the last 0.15 s of the exchange, a crash of the
// program nothing.
inline constexpr float kLogSyncInterval = 0.1f;
// A pass this much before kLogSyncInterval starts the sync already.
inline constexpr float kLogSyncEarly = 0.02f;
// While a sync runs and more was written meanwhile, the program looks this often
// whether it has finished, to start the next one.
inline constexpr float kLogSyncLook = 0.01f;
// A log write that failed (a full disk) is tried again after this long.
inline constexpr float kLogRetryInterval = 1.0f;
// A port whose device went away is tried again at least this often, beside the
// wake-ups of the watch on its name.
inline constexpr float kPortRetryInterval = 1.0f;

// What a test can see of the log's writes.
struct ServrTrace {
  // The time of day of each sync of VX3.txt.
  std::vector<float> syncTimes;
};

struct Servr {
  platform::Platform* platform = nullptr;
  console::Console con;
  ilink::InstrumentLink link;
  float comPort = 1;
  int port = 1;
  // VX3.txt has been started for this run; later appends go to it.
  bool logOpen = false;
  platform::AppendFile logFile;
  // Exchange text not yet written to the file: at most one pass's worth, or
  // what a failing disk did not take (kept for the next try).
  std::string pendingLog;
  // What the pass takes from the port, and one read of it (their room kept).
  std::string received;
  std::string readPiece;
  bool unsynced = false;
  float unsyncedSince = 0;  // time of day of the oldest unsynced write
  // Bytes written to the file since it was opened, and how many of them a sync
  // has put on the disk.
  std::uint64_t writtenBytes = 0;
  std::uint64_t syncedBytes = 0;
  // The syncs, on a thread of their own where the platform has one.
  std::unique_ptr<platform::LogSync> logSync;
  // What the last sync started covers (a count of writtenBytes), and when the
  // first byte beyond it came (time of day).
  std::uint64_t syncStartedAt = 0;
  float writtenAfterSyncSince = 0;
  bool logFailing = false;
  float logFailedAt = 0;
  std::size_t logDropped = 0;  // bytes a long failure could not keep
  // The port's device went away; the program waits for it to come back.
  bool portAway = false;
  float portTriedAt = 0;
  bool unsentKeyShown = false;
  // When the last pass that took bytes took them (steady seconds; negative:
  // none yet), to tell a stream from bytes that come now and then.
  double lastTakeAt = -1;
  // The screen as last shown, and when (steady seconds).
  platform::ScreenImage shownCells{};
  int shownRow = 0;
  int shownColumn = 0;
  bool everShown = false;
  double shownAt = 0;
  // The last wait left the port out from gatheredSince (time of day) on: what
  // the next read takes may have come as early as that.
  bool gathered = false;
  float gatheredSince = 0;
  // The last byte shown was a carriage return: a line feed right after it adds no
  // second line end on the screen.
  bool afterCarriageReturn = false;
  bool ended = false;
  int exitCode = kExitNormal;
  ServrTrace* trace = nullptr;
};

// The port from the text of PARVX3.CFG: the first number of the first line, any
// value other than 1 or 2 taken as 1; the rest of the line is passed over. False,
// with err, when the first line cannot be read.
[[nodiscard]] bool readComPort(std::string_view cfgText, float* comPort, std::string* err);

// Log items 1 to 4 of a run: an empty line, the date and from column 15 the time,
// 22 hyphens, an empty line; CR LF line ends.
std::string logRunHeader(std::string_view date, std::string_view time);

// Writes the pending exchange text to VX3.txt; true when nothing is left pending.
bool flushLog(Servr& s);
// Starts a sync of VX3.txt when its oldest unsynced byte is kLogSyncInterval old
// and no sync runs, and takes the result of one that finished; with force, syncs
// at once and waits for it. A file removed meanwhile is started again with what
// it missed.
void syncLog(Servr& s, bool force);
// Appends text to the log after what is pending (nothing while the log is not open).
void appendLog(Servr& s, std::string_view text);

// One text item from the serial port: leading blanks skipped, ended by a carriage
// return or a comma (neither is kept). Gives up after kReplyItemLimit seconds with
// what has come so far, and at once when the program has ended.
std::string readReplyItem(Servr& s);

// Ctrl+Q: leaves the diagnostic mode, logs and shows the instrument's answer,
// closes the log and the port and ends the program.
void exitHandler(Servr& s);

// The whole program on a platform; returns the exit status. A trace, when
// given, records the log's syncs.
int runVx3servr(platform::Platform& host, ServrTrace* trace = nullptr);

}  // namespace vx3servr
