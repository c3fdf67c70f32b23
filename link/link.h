// The instrument link: one serial channel to the magnetometer, one command at a time.
// A command is one character sent as it is; the instrument answers with one line
// ended by a carriage return. awaitReply waits with a time-out chosen by the command,
// echoes the reply on the screen and parses measurement replies into two
// range-scaled readings. Waits go through the console, so key handlers run inside
// them; the Esc handler of a measurement may run a nested exchange of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "link/line.h"
#include "link/reply.h"

namespace ilink {

inline constexpr std::string_view kNoMessageText = "     ### No message received";
// The instrument's answer to a single-measurement request (character 26 + "Q") is
// shown and kept as this text.
inline constexpr std::string_view kSingleMeasurementText = "Single measurement";
inline constexpr std::string_view kIllegalFormatText = "  ## Illegal message format!";

// Commands that are control characters.
inline constexpr std::string_view kFirmwareVersion = "\x10";  // Ctrl P
inline constexpr std::string_view kNormalTime = "\x1a";       // Ctrl Z
inline constexpr std::string_view kShortTime = "\x19";        // Ctrl Y
inline constexpr std::string_view kLongTime = "\x18";         // Ctrl X
inline constexpr std::string_view kImmediateStop = "\x1b";    // Esc

struct InstrumentLink {
  console::Console* con = nullptr;
  bool channelOpen = false;

  std::string lastCommand;
  std::string reply;
  bool replyHasError = false;
  bool formatError = false;
  float rangeDigit = 0;
  float firstReading = 0;
  float secondReading = 0;
  float timeout = 0;
  float startTime = 0;

  // State the link shares with the program.
  bool linkOk = false;
  bool stopRequest = false;
  bool repeatActive = false;
  int repetitionCount = 0;
  float timeBase = 880;
  std::string timeCode = "-??";
  // The program's stored port (1 or 2) and speed (0 high, 1 low).
  float* comPort = nullptr;
  float* rotationSpeed = nullptr;

  // Hooks into the program. Any of them may be empty.
  std::function<void()> armEscKeys;       // Esc may stop a measurement wait
  std::function<void()> disarmEscKeys;    // end of every wait
  std::function<void()> escHandler;       // ends a running repetition series
  std::function<void()> redrawPanel;      // the program's main screen
  std::function<bool()> writeParameters;  // stores the port choice
  std::function<void()> requestRestart;   // the main loop starts over (port switch)
  // Esc at the question after a port that cannot be opened: the operator gives up
  // on the ports and the program ends. Without it that question has no way out.
  std::function<void()> abandonPorts;
};

// Blanks the status field and shows the reply (its last 28 characters) ending in
// column 79 in colour 10; line ends in it show as blanks. Colour 7 afterwards.
void showReplyInStatus(console::Console& con, std::string_view reply);
// Writes the characters to the channel, nothing appended. Runs pending key handlers
// first. A failed write is not reported here: the reply wait times out.
void sendCommand(InstrumentLink& link, std::string_view text);
// lastCommand = command; sendCommand; awaitReply.
void exchange(InstrumentLink& link, std::string_view command);
// Waits for one reply to lastCommand, echoes it and parses it; see the fields.
// On a time-out or Esc stopRequest is set and the reply is not parsed. A failed
// read asks the instrument again once (receiveErrorRecovery); if reading keeps
// failing, the repeated wait ends by its own time-out.
void awaitReply(InstrumentLink& link);
// After a failed read: 1.5 s, drainInput, then sends "?" for a measurement ("a" for
// anything else) as the new lastCommand; awaitReply then waits again. Sends nothing
// when stopRequest was set meanwhile (Esc).
void receiveErrorRecovery(InstrumentLink& link);
// drainLine on the link's console.
void drainInput(InstrumentLink& link);
// Opens the port of comPort and checks that the instrument answers; sets linkOk.
// A port that cannot be opened runs portMissingRecovery, which switches the port
// and checks again, as often as it takes, or until the operator gives up (Esc,
// with abandonPorts set): then it returns with the channel closed.
void checkLink(InstrumentLink& link);
// The open of the port failed with reason err: says so on rows 20..24, switches
// comPort to the other port and waits for a key; the caller checks again. Esc with
// abandonPorts set calls it and returns false.
bool portMissingRecovery(InstrumentLink& link, std::string_view err);
// Closes the channel; harmless when it is closed.
void closeLink(InstrumentLink& link);
// The handler of F2 " Com ": switch the port after a Y/N question.
void portHandler(InstrumentLink& link);
// beep, 1 s, beep, 1 s, beep.
void alarmBeeps(InstrumentLink& link);

}  // namespace ilink
