// Opening the port and checking that the instrument answers, the recovery when the
// port cannot be opened, and the port switch of the main menu.
#include <string>

#include "link/link.h"

namespace ilink {

namespace {

using console::Console;

constexpr float kAnswerTime = 3.0f;
// The platform's reason for a failed open is indented under the message and kept
// to one row.
constexpr std::string_view kReasonIndent = "     ";
constexpr std::size_t kReasonWidth = 74;

void callHook(const std::function<void()>& hook) {
  if (hook) {
    hook();
  }
}

int portOf(const InstrumentLink& link) {
  return link.comPort != nullptr && *link.comPort == 2 ? 2 : 1;
}

std::string digitOf(int port) {
  return port == 2 ? "2" : "1";
}

void switchPort(InstrumentLink& link) {
  if (link.comPort != nullptr) {
    *link.comPort = portOf(link) == 1 ? 2.0f : 1.0f;
  }
}

void redraw(InstrumentLink& link) {
  console::setPrintRegion(*link.con, 1, 24);
  callHook(link.redrawPanel);
}

// Steps 3 and 4 of the check: any line ended by a carriage return within 3 s.
bool instrumentAnswers(InstrumentLink& link) {
  Console& con = *link.con;
  link.startTime = console::timeOfDay(con);
  const float start = link.startTime;
  for (;;) {
    int waiting = 0;
    char byte = 0;
    // A read error counts as silence; the check then fails by its time-out.
    const bool arrived = takeByte(con, &byte, &waiting) == ByteRead::kByte;
    if (arrived && byte == '\r') {
      return true;
    }
    float elapsed = console::elapsedSince(con, start);
    if (elapsed >= kAnswerTime) {
      return false;
    }
    console::waitPass(con, arrived ? 0.0f : kAnswerTime - elapsed + kWaitSlack);
  }
}

}  // namespace

void alarmBeeps(InstrumentLink& link) {
  Console& con = *link.con;
  console::beep(con);
  console::delaySeconds(con, 1.0f);
  console::beep(con);
  console::delaySeconds(con, 1.0f);
  console::beep(con);
}

// Returns false when the operator gave up (Esc) and the program is ending.
bool portMissingRecovery(InstrumentLink& link, std::string_view err) {
  Console& con = *link.con;
  console::clearRows(con, console::kMessageRow);
  console::placeCursor(con, console::kMessageRow, 1);
  console::printLine(con,
                     " ### COM" + digitOf(portOf(link)) + " is not available on this computer");
  if (!err.empty()) {
    console::printLine(con, std::string(kReasonIndent) + std::string(err.substr(0, kReasonWidth)));
  }
  console::beep(con);
  switchPort(link);
  console::printLine(con, " *** Serial Port will be changed to COM" + digitOf(portOf(link)));
  if (link.abandonPorts) {
    // Neither port may ever open (no device linked as COM1 or COM2 here): say what
    // names the ports, and give a way out of the turns.
    console::placeCursor(con, console::kLastTextRow, 1);
    console::printText(con,
                       "     COM1 and COM2 here name the serial devices; Esc ends the program");
  }
  console::placeCursor(con, console::kHintRow, 1);
  console::printText(con, " --> Press any key to continue");
  if (console::waitKey(con) == "\x1b" && link.abandonPorts) {
    link.abandonPorts();
    return false;
  }
  redraw(link);
  return true;
}

void checkLink(InstrumentLink& link) {
  Console& con = *link.con;
  // A port left open would hold its lock against the new open.
  if (link.channelOpen) {
    closeLink(link);
  }
  link.linkOk = false;
  // The ports alternate for as long as neither opens; each turn waits for a key.
  for (;;) {
    std::string err;
    if (con.platform->openSerial(portOf(link), &err)) {
      break;
    }
    if (!portMissingRecovery(link, err)) {
      return;
    }
  }
  link.channelOpen = true;
  const std::string digit = digitOf(portOf(link));

  drainInput(link);
  link.lastCommand = "a";
  sendCommand(link, "a");
  if (!instrumentAnswers(link)) {
    closeLink(link);
    console::placeCursor(con, console::kMessageRow, 1);
    console::printLine(con, " ### RS-232 Communication Error");
    alarmBeeps(link);
    console::printLine(con, " *** Current communication port : COM" + digit);
    console::printLine(con, " --> Check the serial cable connection and switch ON the VX-3");
    return;
  }

  link.linkOk = true;
  exchange(link, kFirmwareVersion);
  // Sent as the instrument expects them; no reply comes.
  sendCommand(link, "\x14");
  sendCommand(link, "\x03");
  console::delaySeconds(con, 0.5f);
  drainInput(link);
  exchange(link, kNormalTime);
  if (link.reply.compare(0, 6, "Normal") == 0) {
    link.timeCode = "   ";
    link.timeBase = 880;
  }
  console::delaySeconds(con, 0.5f);
}

void portHandler(InstrumentLink& link) {
  Console& con = *link.con;
  closeLink(link);
  callHook(link.requestRestart);
  console::setPrintRegion(con, console::kMessageRow, 24);
  console::clearRegion(con);
  console::placeCursor(con, console::kMessageRow, 1);
  const float former = link.comPort != nullptr ? *link.comPort : 1.0f;
  switchPort(link);
  console::printText(con, " --> Change to COM" + digitOf(portOf(link)));
  console::printLine(con, " [Y/N] ?");
  for (;;) {
    std::string key = console::waitKey(con);
    if (key == "y" || key == "Y") {
      if (link.writeParameters) {
        // The parameter file reports its own failure.
        link.writeParameters();
      }
      break;
    }
    if (key == "n" || key == "N") {
      if (link.comPort != nullptr) {
        *link.comPort = former;
      }
      break;
    }
    console::beep(con);
  }
  redraw(link);
  checkLink(link);
}

}  // namespace ilink
