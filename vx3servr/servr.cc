#include "vx3servr/servr.h"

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
constexpr std::size_t kPendingLimit = 1u << 20;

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

// One received byte in the reply colour. The instrument ends its lines with CR LF;
// the carriage return already ended the screen line, so the line feed after it
// adds no empty one.
void showReceivedByte(Servr& s, char byte) {
  const bool lineFeedAfterReturn = byte == kLineFeed && s.afterCarriageReturn;
  s.afterCarriageReturn = byte == kCarriageReturn;
  if (!lineFeedAfterReturn) {
    printInColor(s, console::kColorReply, std::string_view(&byte, 1));
  }
}

// Takes every received byte that is waiting; each one goes to the screen and to
// the log in arrival order.
void takeReceivedBytes(Servr& s) {
  for (;;) {
    int waiting = 0;
    std::string err;
    if (!s.platform->serialBytesWaiting(&waiting, &err) || waiting <= 0) {
      return;
    }
    std::string bytes;
    if (!s.platform->serialRead(&bytes, static_cast<std::size_t>(waiting), &err)) {
      return;
    }
    for (char byte : bytes) {
      if (s.ended) {
        return;
      }
      showReceivedByte(s, byte);
      appendLog(s, std::string_view(&byte, 1));
    }
  }
}

// One typed key: shown in the key colour with a blank after it, sent to the
// instrument, logged after two blanks.
void passKey(Servr& s, int key) {
  if (key == platform::kKeyEnter) {
    return;
  }
  const std::string text = console::pcKeyText(key);
  if (text.empty()) {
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

void terminalLoop(Servr& s) {
  while (!s.ended) {
    takeReceivedBytes(s);
    if (s.ended) {
      return;
    }
    flushLog(s);
    int key = 0;
    if (console::takeKey(s.con, &key)) {
      passKey(s, key);
      flushLog(s);
      continue;
    }
    if (s.ended) {
      return;
    }
    // Nothing waiting: sleep until a key or a byte comes.
    console::waitPass(s.con, -1);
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
  const std::string portDigit = std::to_string(port);

  if (!s.platform->openSerial(port, &err)) {
    console::printLine(con, "### Serial Communication Port COM" + portDigit + " cannot be opened");
    console::printLine(con, "### " + err);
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

  s.logOpen = true;
  appendLog(s, logRunHeader(s.platform->dateText(), s.platform->timeText()));
  if (!flushLog(s)) {
    // The run would keep no record at all: end before anything is sent.
    s.logOpen = false;
    s.pendingLog.clear();
    endAtStart(s);
    return;
  }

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

bool flushLog(Servr& s) {
  if (s.pendingLog.empty()) {
    return true;
  }
  std::string err;
  if (platform::appendFileDurably(kLogFileName, s.pendingLog, &err)) {
    s.pendingLog.clear();
    s.logFailureShown = false;
    return true;
  }
  if (!s.logFailureShown) {
    // Said once per failing stretch; the text waits for the next try.
    s.logFailureShown = true;
    console::printLine(s.con);
    printInColor(s, console::kColorError, "### " + std::string(kLogFileName) + ": " + err);
    console::printLine(s.con);
  }
  if (s.pendingLog.size() > kPendingLimit) {
    s.pendingLog.erase(0, s.pendingLog.size() - kPendingLimit);
  }
  return false;
}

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
    if (s.platform->serialBytesWaiting(&waiting, &err) && waiting > 0 &&
        s.platform->serialRead(&byte, 1, &err) && !byte.empty()) {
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
  ilink::sendCommand(s.link, kDiagnosticOff);
  console::delaySeconds(s.con, kAnswerWait);
  const std::string item = readReplyItem(s);
  appendLog(s, item + "\r\n");
  flushLog(s);
  s.logOpen = false;
  console::printLine(s.con, item);
  ilink::drainInput(s.link);
  ilink::closeLink(s.link);
  console::setPrintRegion(s.con, 1, 25);
  console::setColor(s.con, console::kColorNormal, 0);
  s.ended = true;
}

int runVx3servr(platform::Platform& host) {
  Servr s;
  s.platform = &host;
  console::initConsole(s.con, &host);
  s.con.typeDisabledFunctionKeys = true;
  s.link.con = &s.con;
  s.link.comPort = &s.comPort;
  startUp(s);
  terminalLoop(s);
  host.present(s.con.cells, s.con.row, console::cursorColumn(s.con));
  return s.exitCode;
}

}  // namespace vx3servr
