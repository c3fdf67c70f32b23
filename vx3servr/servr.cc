#include "vx3servr/servr.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "config/parameter_file.h"
#include "platform/files.h"
#include "platform/keys.h"

namespace vx3servr {

namespace {

constexpr int kPortCheckedValue = 2;
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr float kAnswerWait = 1.0f;
// Ctrl+Q whatever the lock keys: Ctrl alone, with Num Lock, with Caps Lock, with both.
constexpr int kCtrlQFlags[] = {0x04, 0x24, 0x44, 0x64};
// A log that keeps failing holds at most this much for a later try.
constexpr std::size_t kPendingLimit = 16u << 20;
// At most this much is written between two syncs, however fast the bytes come.
constexpr std::size_t kUnsyncedLimit = 4u << 20;
// What a pass takes from the port at most, in a few reads, so that keys and the
// screen get their turn in a flood.
constexpr std::size_t kReadChunk = 64u << 10;
constexpr int kReadsPerPass = 32;
constexpr int kCtrlQ = 17;
// A byte is taken, logged and shown the moment it comes. A line that streams
// (its bytes come one by one, a read of them less than kStreamGap after the last
// one) is read every kStreamGather instead, the bytes of that time gathering in
// the port meanwhile: a few bytes a pass instead of a pass per byte, and every
// byte in the log within 2 ms of its arrival, the wake-up's own delay and a
// reader's look at the file included. A line whose bytes come a line at a time
// (or now and then) costs one pass per line, as they come.
constexpr double kStreamGap = 0.003;
constexpr float kStreamGather = 0.00125f;
// The screen is shown at most this often: a byte is on it within a frame of a
// 60 Hz display (16.7 ms) also when it waited in the port for a stream's
// gathering first, and a stream costs a screen update per 12 ms, not per byte.
constexpr double kFrameTime = 0.012;
// A pass that took this much or more reads again at once: a flood that fills the
// kernel's buffer is taken as fast as it comes.
constexpr std::size_t kFloodBytes = 2048;

void printInColor(Servr& s, int color, std::string_view text) {
  console::setColor(s.con, color);
  console::printText(s.con, text);
  console::setColor(s.con, console::kColorNormal);
}

// The end of the program after a failure at start: nothing more is sent and the
// log stays untouched.
void endAtStart(Servr& s) {
  console::beep(s.con);
  ilink::closeLink(s.link);
  console::setPrintRegion(s.con, 1, 25);
  console::setColor(s.con, console::kColorNormal, 0);
  s.exitCode = kExitFailure;
  s.ended = true;
}

// Starts a message on a line of its own: after a received text that did not end
// its line, a line end first. Messages are in the normal colour: the reply and
// key colours mark only what came from the instrument and what was typed.
void messageLine(Servr& s, int color, std::string_view text) {
  if (console::cursorColumn(s.con) != 1 || s.con.column > console::kCols) {
    console::printLine(s.con);
  }
  console::setColor(s.con, color);
  console::printWrappedLine(s.con, text);
  console::setColor(s.con, console::kColorNormal);
  s.afterCarriageReturn = false;
}

std::string portName(const Servr& s) {
  return "COM" + std::to_string(s.port);
}

// Received bytes in the reply colour. The instrument ends its lines with CR LF;
// the carriage return already ended the screen line, so the line feed after it
// adds no empty one.
void showReceived(Servr& s, std::string_view bytes) {
  // Of a long run only the end can still be on the screen. With the cursor on
  // the bottom row of the region every line end scrolls the region by a row, so
  // whatever comes before the last as many line ends as the region has rows has
  // scrolled away before the screen is shown: that part is left out, its last
  // line end kept (a flood costs the screen model the lines it shows, not all).
  const console::Console& con = s.con;
  const std::size_t regionRows = static_cast<std::size_t>(con.regionBottom - con.regionTop + 1);
  if (con.row == con.regionBottom && bytes.size() > regionRows) {
    std::size_t ends = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
      const bool afterReturn = i > 0 ? bytes[i - 1] == kCarriageReturn : s.afterCarriageReturn;
      const bool lineEnd = bytes[i] == kCarriageReturn || (bytes[i] == kLineFeed && !afterReturn);
      if (!lineEnd) {
        continue;
      }
      if (ends == regionRows) {
        console::printLine(s.con);
        s.afterCarriageReturn = bytes[i] == kCarriageReturn;
        bytes.remove_prefix(i + 1);
        break;
      }
      ++ends;
    }
  }
  std::string shown;
  shown.reserve(bytes.size());
  for (char byte : bytes) {
    const bool lineFeedAfterReturn = byte == kLineFeed && s.afterCarriageReturn;
    s.afterCarriageReturn = byte == kCarriageReturn;
    if (!lineFeedAfterReturn) {
      shown += byte;
    }
  }
  printInColor(s, console::kColorReply, shown);
}

// The device went away: the port is closed and its name watched; what came
// before is shown and logged already, and the log goes on.
void portGone(Servr& s, const std::string& err) {
  s.portAway = true;
  s.unsentKeyShown = false;
  ilink::closeLink(s.link);
  s.platform->watchSerialName(s.port);
  s.portTriedAt = console::timeOfDay(s.con);
  messageLine(s, console::kColorNormal, "### " + err);
  messageLine(
      s, console::kColorNormal,
      "*** Waiting for " + portName(s) + " to come back; keys typed meanwhile are not sent");
}

// Opens the port again by its name; says so when it is back.
void tryReopen(Servr& s) {
  s.portTriedAt = console::timeOfDay(s.con);
  std::string err;
  if (!s.platform->openSerial(s.port, &err)) {
    return;
  }
  s.portAway = false;
  s.link.channelOpen = true;
  s.platform->watchSerialName(0);
  messageLine(s, console::kColorNormal, "*** " + portName(s) + " is back");
}

// Takes the received bytes that are waiting; they go to the log and to the
// screen in arrival order. A read that brings a flood's worth is followed by more
// (up to kReadChunk in all), so that a flood costs one log write and one screen
// update per pass, not one a read; a read of a stream's few bytes is the only
// one. Returns how many there were.
std::size_t takeReceivedBytes(Servr& s) {
  std::string& bytes = s.received;
  bytes.clear();
  for (int i = 0; i < kReadsPerPass && !s.ended && !s.portAway; ++i) {
    std::string err;
    if (!s.platform->serialRead(&s.readPiece, kReadChunk - bytes.size(), &err)) {
      portGone(s, err);
      break;
    }
    if (bytes.empty()) {
      bytes.swap(s.readPiece);
    } else {
      bytes += s.readPiece;
    }
    const std::size_t got = i == 0 ? bytes.size() : s.readPiece.size();
    if (got < kFloodBytes || bytes.size() >= kReadChunk) {
      break;
    }
  }
  if (!bytes.empty()) {
    appendLog(s, bytes);
    showReceived(s, bytes);
  }
  return bytes.size();
}

// Whether the next wait gathers the stream (see kStreamGap): this pass took
// bytes, fewer than a flood, soon after the last pass that took some.
bool streamGoesOn(Servr& s, std::size_t taken) {
  if (taken == 0) {
    return false;
  }
  const double now = s.platform->steadySeconds();
  const bool streaming = s.lastTakeAt >= 0 && now - s.lastTakeAt < kStreamGap;
  s.lastTakeAt = now;
  return streaming && taken < kFloodBytes;
}

// Whether the screen model differs from what was shown last.
bool screenChanged(const Servr& s) {
  const int column = s.con.column > console::kCols ? console::kCols : s.con.column;
  return !s.everShown || s.con.row != s.shownRow || column != s.shownColumn ||
         s.con.cells != s.shownCells;
}

void noteShown(Servr& s, double now) {
  s.shownCells = s.con.cells;
  s.shownRow = s.con.row;
  s.shownColumn = s.con.column > console::kCols ? console::kCols : s.con.column;
  s.everShown = true;
  s.shownAt = now;
}

// One typed key: shown in the key colour with a blank after it, sent to the
// instrument, logged after two blanks.
void passKey(Servr& s, int key) {
  if (key == platform::kKeyEnter) {
    return;
  }
  if (key == kCtrlQ) {
    // Typed before its key slots were set up (in the first moments of the run):
    // it still ends the program, and is never sent.
    exitHandler(s);
    return;
  }
  const std::string text = console::pcKeyText(key);
  if (text.empty()) {
    return;
  }
  if (s.portAway) {
    console::beep(s.con);
    if (!s.unsentKeyShown) {
      s.unsentKeyShown = true;
      messageLine(s, console::kColorNormal, "### Key not sent: " + portName(s) + " is away");
    }
    return;
  }
  printInColor(s, console::kColorError, text + " ");
  s.afterCarriageReturn = false;
  if (s.ended) {
    return;
  }
  ilink::sendCommand(s.link, text);
  appendLog(s, "  " + text);
}

// How long the next wait may last: until the log's sync, the next try of a
// failing log or of a port that went away; negative without a deadline.
float waitLimit(Servr& s) {
  float limit = -1;
  const auto nearer = [&limit](float seconds) {
    const float left = seconds < 0 ? 0 : seconds;
    limit = limit < 0 || left < limit ? left : limit;
  };
  if (s.unsynced) {
    if (s.logSync && s.logSync->running()) {
      if (s.writtenBytes > s.syncStartedAt) {
        // What the running sync does not cover is due for the next one
        // kLogSyncInterval after it was written: looked at then, and every
        // kLogSyncLook after that until the running one is done. A stream's
        // passes look anyway.
        nearer(std::max(kLogSyncLook, kLogSyncInterval -
                                          console::elapsedSince(s.con, s.writtenAfterSyncSince) +
                                          ilink::kWaitSlack));
      }
    } else {
      nearer(kLogSyncInterval - console::elapsedSince(s.con, s.unsyncedSince) + ilink::kWaitSlack);
    }
  }
  if (s.logFailing && !s.pendingLog.empty()) {
    nearer(kLogRetryInterval - console::elapsedSince(s.con, s.logFailedAt) + ilink::kWaitSlack);
  }
  if (s.portAway) {
    nearer(kPortRetryInterval - console::elapsedSince(s.con, s.portTriedAt) + ilink::kWaitSlack);
  }
  return limit;
}

void terminalLoop(Servr& s) {
  while (!s.ended) {
    if (s.portAway) {
      tryReopen(s);
    }
    const std::size_t taken = takeReceivedBytes(s);
    if (s.ended) {
      return;
    }
    // What arrived is in the file before it is on the screen.
    flushLog(s);
    s.gathered = false;
    const bool streaming = streamGoesOn(s, taken);
    int key = 0;
    if (console::takeKey(s.con, &key)) {
      passKey(s, key);
      flushLog(s);
      continue;
    }
    if (s.ended) {
      return;
    }
    syncLog(s, false);
    float limit = waitLimit(s);
    const auto nearer = [&limit](double seconds) {
      const auto left = static_cast<float>(seconds < 0 ? 0 : seconds);
      limit = limit < 0 || left < limit ? left : limit;
    };
    // The screen once a frame at most: what changed since the last frame is
    // shown now, or when the frame is over.
    const double now = s.platform->steadySeconds();
    bool show = false;
    if (screenChanged(s)) {
      // A microsecond short counts as over: a wait for what is left of the frame
      // would be too short for any clock to see it pass.
      if (!s.everShown || now - s.shownAt >= kFrameTime - 1e-6) {
        show = true;
        noteShown(s, now);
      } else if (!streaming) {
        // In a stream the frame is shown by the first pass after it is over.
        nearer(kFrameTime - (now - s.shownAt));
      }
    }
    if (streaming) {
      // The stream goes on: the next read comes kStreamGather after this one
      // (the time of the pass itself counted in), keys still answered.
      s.gathered = true;
      s.gatheredSince = console::timeOfDay(s.con);
      nearer(static_cast<double>(kStreamGather) - (now - s.lastTakeAt));
    }
    console::waitPassShowing(s.con, limit, show, streaming);
  }
}

// Sends a request, waits a second and takes the answer item into the log and onto
// the screen as a line.
void askAndLog(Servr& s, std::string_view request) {
  ilink::sendCommand(s.link, request);
  if (s.ended) {
    return;
  }
  console::delaySeconds(s.con, kAnswerWait);
  if (s.ended) {
    return;
  }
  const std::string item = readReplyItem(s);
  if (s.ended) {
    return;
  }
  appendLog(s, item + "\r\n");
  flushLog(s);
  console::printLine(s.con, item);
}

void startUp(Servr& s) {
  console::Console& con = s.con;
  console::clearRegion(con);
  console::hideLabelLine(con);

  std::string text;
  std::string err;
  if (!platform::readWholeFile(config::kParameterFileName, config::kParameterFileMaxBytes, &text,
                               &err) ||
      !readComPort(text, &s.comPort, &err)) {
    console::printLine(con, kCfgDamagedText);
    endAtStart(s);
    return;
  }
  const int port = s.comPort == 2.0f ? 2 : 1;
  s.port = port;
  const std::string portDigit = std::to_string(port);

  if (!s.platform->openSerial(port, &err)) {
    console::printLine(con, "### Serial Communication Port COM" + portDigit + " cannot be opened");
    console::printWrappedLine(con, "### " + err);
    endAtStart(s);
    return;
  }
  s.link.channelOpen = true;
  ilink::drainInput(s.link);

  for (int i = 0; i < 4; ++i) {
    const int slot = console::kFirstUserSlot + i;
    console::defineUserKey(con, slot, kCtrlQFlags[i], console::kScanQ);
    console::bindKey(con, slot, [&s] { exitHandler(s); });
    console::enableKey(con, slot);
  }

  console::clearRegion(con);
  console::printLine(con, "*** Program VX3SERVR for service use only -> diag R");
  console::printLine(con, "*** Serial Communication Port : COM " + portDigit);
  console::printLine(con);
  console::printLine(con, "-> Print <CTRL Q> to exit ");
  if (s.ended) {
    return;
  }

  // A log this run creates and cannot even start is taken away again, so that a
  // start on a full disk leaves the directory as it was.
  const bool logWasThere = platform::fileExists(kLogFileName);
  if (!platform::openAppendFile(kLogFileName, &s.logFile, &err)) {
    // The run would keep no record at all: end before anything is sent.
    console::printLine(con);
    printInColor(s, console::kColorNormal, "### " + std::string(kLogFileName) + ": " + err);
    console::printLine(con);
    endAtStart(s);
    return;
  }
  const std::string header = logRunHeader(s.platform->dateText(), s.platform->timeText());
  std::size_t written = 0;
  if (!platform::appendToFile(s.logFile, header, &written, &err)) {
    console::printLine(con);
    printInColor(s, console::kColorNormal, "### " + std::string(kLogFileName) + ": " + err);
    console::printLine(con);
    platform::closeAppendFile(s.logFile);
    if (!logWasThere) {
      std::string ignored;
      (void)platform::removeFile(kLogFileName, &ignored);
    }
    endAtStart(s);
    return;
  }
  s.logOpen = true;
  s.unsynced = true;
  s.writtenBytes = written;
  syncLog(s, true);

  ilink::drainInput(s.link);
  if (s.ended) {
    return;
  }
  askAndLog(s, kVersionRequest);
  if (s.ended) {
    return;
  }
  askAndLog(s, kDiagnosticModeR);
}

}  // namespace

bool readComPort(std::string_view cfgText, float* comPort, std::string* err) {
  config::ItemReader reader{.text = cfgText};
  float value = 0;
  if (!config::readNumberItem(reader, &value, err) || !config::skipTextItem(reader, err)) {
    return false;
  }
  *comPort = value == 1.0f || value == static_cast<float>(kPortCheckedValue) ? value : 1.0f;
  return true;
}

std::string logRunHeader(std::string_view date, std::string_view time) {
  constexpr std::size_t kTimeColumn = 15;
  std::string line(date);
  if (line.size() < kTimeColumn - 1) {
    line.resize(kTimeColumn - 1, ' ');
  }
  line += time;
  return "\r\n" + line + "\r\n" + std::string(22, '-') + "\r\n\r\n";
}

namespace {
// Starts a sync of the log when due (or when due is set), and waits for it when
// wait is set.
void startSync(Servr& s, bool due, bool wait);
}  // namespace

bool flushLog(Servr& s) {
  if (s.pendingLog.empty() || !s.logFile.isOpen()) {
    return s.pendingLog.empty();
  }
  if (s.logFailing && console::elapsedSince(s.con, s.logFailedAt) < kLogRetryInterval) {
    return false;
  }
  std::string err;
  std::size_t written = 0;
  const bool ok = platform::appendToFile(s.logFile, s.pendingLog, &written, &err);
  if (written > 0) {
    // Bytes gathered in the port came as early as the start of that wait.
    const float since = s.gathered ? s.gatheredSince : console::timeOfDay(s.con);
    if (!s.unsynced) {
      s.unsynced = true;
      s.unsyncedSince = since;
    }
    if (s.writtenBytes == s.syncStartedAt) {
      s.writtenAfterSyncSince = since;
    }
    s.writtenBytes += written;
    s.pendingLog.erase(0, written);
  }
  if (ok) {
    if (s.logFailing) {
      s.logFailing = false;
      messageLine(s, console::kColorNormal,
                  "*** " + std::string(kLogFileName) + " is written again");
      if (s.logDropped > 0) {
        messageLine(
            s, console::kColorNormal,
            "### " + std::to_string(s.logDropped) + " bytes of the exchange could not be kept");
        s.logDropped = 0;
      }
    }
    if (s.writtenBytes - s.syncedBytes >= kUnsyncedLimit) {
      // A flood: the sync starts now, whatever the age; nothing waits for it.
      startSync(s, true, false);
    }
    return true;
  }
  s.logFailedAt = console::timeOfDay(s.con);
  if (!s.logFailing) {
    // Said once per failing stretch; the text waits for the next try.
    s.logFailing = true;
    messageLine(s, console::kColorNormal, "### " + std::string(kLogFileName) + ": " + err);
    messageLine(s, console::kColorNormal,
                "*** The exchange is kept and written when " + std::string(kLogFileName) +
                    " takes it again");
  }
  if (s.pendingLog.size() > kPendingLimit) {
    const std::size_t dropped = s.pendingLog.size() - kPendingLimit;
    s.pendingLog.erase(0, dropped);
    s.logDropped += dropped;
  }
  return false;
}

namespace {

// Takes the result of a sync that finished: what it covered is on the disk; a
// failure is told like a write's, and the sync tried again after the interval.
void takeSyncResult(Servr& s) {
  std::uint64_t mark = 0;
  bool ok = false;
  std::string err;
  if (!s.logSync || !s.logSync->takeFinished(&mark, &ok, &err)) {
    return;
  }
  if (!ok) {
    s.unsyncedSince = console::timeOfDay(s.con);
    if (!s.logFailing) {
      s.logFailing = true;
      s.logFailedAt = s.unsyncedSince;
      messageLine(s, console::kColorNormal, "### " + std::string(kLogFileName) + ": " + err);
    }
    return;
  }
  if (mark > s.syncedBytes) {
    s.syncedBytes = mark;
  }
  // Only one sync runs at a time: what it did not cover came from
  // writtenAfterSyncSince on.
  s.unsynced = s.writtenBytes > s.syncedBytes;
  if (s.unsynced) {
    s.unsyncedSince = s.writtenAfterSyncSince;
  }
}

}  // namespace

void syncLog(Servr& s, bool force) {
  startSync(s, force, force);
}

namespace {

void startSync(Servr& s, bool due, bool wait) {
  if (!s.logSync) {
    s.logSync = std::make_unique<platform::LogSync>(s.platform->syncsOnAThread());
  }
  takeSyncResult(s);
  if (s.logSync->running()) {
    if (!wait) {
      return;
    }
    s.logSync->waitIdle();
    takeSyncResult(s);
  }
  if (!s.unsynced || !s.logFile.isOpen()) {
    return;
  }
  // A pass that comes a little before the sync is due starts it: in a stream of
  // lines the next line's pass does, and the loop wakes for a sync only when the
  // line is quiet.
  if (!due && console::elapsedSince(s.con, s.unsyncedSince) < kLogSyncInterval - kLogSyncEarly) {
    return;
  }
  std::string err;
  if (platform::appendFileLost(s.logFile)) {
    // Removed (or replaced) while open: a new VX3.txt goes on from what the old
    // one holds unsynced, read back from it, so that nothing after its last sync
    // is missing.
    const std::uint64_t unsyncedBytes = s.writtenBytes - s.syncedBytes;
    std::string unsyncedTail;
    const bool tailRead =
        platform::readAppendFileTail(s.logFile, unsyncedBytes, &unsyncedTail, &err) &&
        unsyncedTail.size() == unsyncedBytes;
    if (platform::openAppendFile(kLogFileName, &s.logFile, &err)) {
      messageLine(s, console::kColorNormal,
                  "*** " + std::string(kLogFileName) + " was removed; a new one goes on");
      if (tailRead) {
        s.pendingLog.insert(0, unsyncedTail);
      } else {
        messageLine(
            s, console::kColorNormal,
            "### " + std::to_string(unsyncedBytes) + " bytes of the exchange could not be kept");
      }
      s.unsynced = false;
      s.writtenBytes = 0;
      s.syncedBytes = 0;
      s.syncStartedAt = 0;
      flushLog(s);
      if (!s.unsynced) {
        return;
      }
    }
  }
  if (!s.logSync->start(&s.logFile, s.writtenBytes)) {
    return;
  }
  s.syncStartedAt = s.writtenBytes;
  if (s.trace != nullptr) {
    s.trace->syncTimes.push_back(console::timeOfDay(s.con));
  }
  if (wait) {
    s.logSync->waitIdle();
    takeSyncResult(s);
  }
}

}  // namespace

void appendLog(Servr& s, std::string_view text) {
  if (s.logOpen) {
    s.pendingLog += text;
  }
}

std::string readReplyItem(Servr& s) {
  console::Console& con = s.con;
  const float start = console::timeOfDay(con);
  std::string item;
  while (!s.ended) {
    int waiting = 0;
    std::string err;
    std::string byte;
    if (s.portAway || !s.link.channelOpen) {
      return item;
    }
    if (!s.platform->serialBytesWaiting(&waiting, &err)) {
      // The device went away while the item was awaited.
      portGone(s, err);
      return item;
    }
    if (waiting > 0 && s.platform->serialRead(&byte, 1, &err) && !byte.empty()) {
      const char c = byte[0];
      if (c == kCarriageReturn || c == ',') {
        // A line feed that follows the carriage return is shown by the terminal
        // loop; it adds no second line end after the item's line.
        s.afterCarriageReturn = c == kCarriageReturn;
        return item;
      }
      if (c != ' ' || !item.empty()) {
        item += c;
      }
      console::dispatchKeys(con);
      continue;
    }
    const float elapsed = console::elapsedSince(con, start);
    if (elapsed >= kReplyItemLimit) {
      return item;
    }
    console::waitPass(con, kReplyItemLimit - elapsed + ilink::kWaitSlack);
  }
  return item;
}

void exitHandler(Servr& s) {
  if (s.ended) {
    return;
  }
  for (int n = console::kFirstUserSlot; n <= console::kLastUserSlot; ++n) {
    console::disableKey(s.con, n);
  }
  // What was shown before Ctrl+Q comes before the closing answer.
  flushLog(s);
  std::string item;
  if (!s.portAway) {
    ilink::sendCommand(s.link, kDiagnosticOff);
    console::delaySeconds(s.con, kAnswerWait);
    item = readReplyItem(s);
  }
  appendLog(s, item + "\r\n");
  flushLog(s);
  syncLog(s, true);
  if (!s.pendingLog.empty()) {
    messageLine(s, console::kColorNormal,
                "### " + std::to_string(s.pendingLog.size()) +
                    " bytes of the exchange could not be written to " + std::string(kLogFileName));
    s.exitCode = kExitFailure;
  }
  if (s.logSync) {
    s.logSync->waitIdle();
  }
  platform::closeAppendFile(s.logFile);
  s.logOpen = false;
  console::printLine(s.con, item);
  if (!s.portAway) {
    ilink::drainInput(s.link);
  }
  s.platform->watchSerialName(0);
  ilink::closeLink(s.link);
  console::setPrintRegion(s.con, 1, 25);
  console::setColor(s.con, console::kColorNormal, 0);
  s.ended = true;
}

int runVx3servr(platform::Platform& host, ServrTrace* trace) {
  Servr s;
  s.platform = &host;
  s.trace = trace;
  console::initConsole(s.con, &host);
  s.con.typeDisabledFunctionKeys = true;
  s.link.con = &s.con;
  s.link.comPort = &s.comPort;
  startUp(s);
  terminalLoop(s);
  if (s.logSync) {
    s.logSync->waitIdle();
  }
  platform::closeAppendFile(s.logFile);
  host.present(s.con.cells, s.con.row, console::cursorColumn(s.con));
  return s.exitCode;
}

}  // namespace vx3servr
