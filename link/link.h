// The instrument link: one serial channel to the magnetometer, one command at a time.
// A command is one character sent as it is; the instrument answers with one line
// ended by a carriage return. awaitReply waits with a time-out chosen by the command,
// echoes the reply on the screen and parses measurement replies into two
// range-scaled readings. Waits go through the console, so key handlers run inside
// them; the Esc handler of a measurement may run a nested exchange of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace ilink {

inline constexpr std::string_view kNoMessageText = "     ### No message received";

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
  std::function<void()> armEscKeys;      // Esc may stop a measurement wait
  std::function<void()> disarmEscKeys;   // end of every wait
  std::function<void()> escHandler;      // ends a running repetition series
  std::function<void()> redrawPanel;     // the program's main screen
  std::function<bool()> writeParameters; // stores the port choice
};

// Writes the characters to the channel, nothing appended.
void sendCommand(InstrumentLink& link, std::string_view text);
// lastCommand = command; sendCommand; awaitReply.
void exchange(InstrumentLink& link, std::string_view command);
// Waits for one reply to lastCommand, echoes it and parses it; see the fields.
void awaitReply(InstrumentLink& link);
// Discards input until the line has been quiet for more than 0.1 s.
void drainInput(InstrumentLink& link);
// Opens the port of comPort and checks that the instrument answers; sets linkOk.
void checkLink(InstrumentLink& link);
// Closes the channel; harmless when it is closed.
void closeLink(InstrumentLink& link);
// The handler of F2 " Com ": switch the port after a Y/N question.
void portHandler(InstrumentLink& link);
// beep, 1 s, beep, 1 s, beep.
void alarmBeeps(InstrumentLink& link);
// The reply time-out of a command, in seconds.
float replyTimeout(std::string_view command, float timeBase, float rotationSpeed);

// Fields of a measurement reply, parsed from its text alone.
struct ParsedReply {
  bool formatError = true;
  bool instrumentError = false;  // "#E" in characters 5..6
  float rangeDigit = 0;
  float firstReading = 0;
  float secondReading = 0;
};
ParsedReply parseMeasurementReply(std::string_view reply);

}  // namespace ilink
