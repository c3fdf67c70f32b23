// The reply wait: collects one line from the instrument with the time-out of the
// command, draws the progress bar of a measurement, echoes the reply and checks a
// measurement reply. Key handlers run between the passes; the Esc handler of a
// measurement may run a wait of its own and set stopRequest, after which this wait
// ends at its next pass without touching the reply fields again.
#include <string>

#include "link/link.h"

namespace ilink {

namespace {

using console::Console;

constexpr int kOkRow = 2;
constexpr int kProgressColumn = 53;
// Characters of a measurement reply that fit behind column 53.
constexpr std::size_t kProgressWidth = 27;
constexpr char kTerminator = '\r';
constexpr std::string_view kProgressBar = "  ..........................";
constexpr std::string_view kSingleMeasurementReply = "\x1aQ";

void callHook(const std::function<void()>& hook) {
  if (hook) {
    hook();
  }
}

float rotationSpeedOf(const InstrumentLink& link) {
  return link.rotationSpeed != nullptr ? *link.rotationSpeed : 0.0f;
}

// The text of a reply as it goes on the screen. The console takes a line feed or
// carriage return as a line end, and a garbled reply must not break the status
// field onto the rows below; those two show as blanks.
std::string screenText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return shown;
}

int columnEndingAt79(std::size_t length) {
  return 80 - static_cast<int>(length);
}

// 28 blanks from column 52 of the row.
void blankTail(Console& con, int row) {
  console::placeCursor(con, row, console::kStatusColumn);
  console::printText(con, console::blanks(console::kStatusWidth));
}

// Step 10: "Ok" on row 2 with its pause, anything else in the status field.
void echoReply(InstrumentLink& link) {
  Console& con = *link.con;
  if (link.reply == "Ok") {
    blankTail(con, kOkRow);
    console::placeCursor(con, kOkRow, columnEndingAt79(link.reply.size()));
    console::setColor(con, console::kColorReply);
    console::printLine(con, link.reply);
    console::delaySeconds(con, 0.7f);
  } else {
    if (link.reply.size() > console::kStatusWidth) {
      link.reply.erase(0, link.reply.size() - console::kStatusWidth);
    }
    showReplyInStatus(con, link.reply);
  }
  console::setColor(con, console::kColorNormal);
  blankTail(con, console::kHintRow);
}

// Steps 11 to 13 on the echoed reply.
void checkMeasurementReply(InstrumentLink& link, bool measurement) {
  Console& con = *link.con;
  ParsedReply parsed = parseMeasurementReply(link.reply);
  bool complain =
      measurement && (link.reply.empty() || link.reply.front() != 'G') && link.repetitionCount < 2;
  link.formatError = parsed.formatError;
  if (parsed.formatError) {
    if (measurement && !parsed.instrumentError) {
      console::placeCursor(con, kOkRow, console::kStatusColumn);
      console::setColor(con, console::kColorError);
      if (complain) {
        console::printLine(con, kIllegalFormatText);
        // Esc may stop what the operator does about it.
        callHook(link.armEscKeys);
      }
      console::setColor(con, console::kColorNormal);
    }
    return;
  }
  link.rangeDigit = parsed.rangeDigit;
  link.firstReading = parsed.firstReading;
  link.secondReading = parsed.secondReading;
  if (complain) {
    // A measurement reply to "g" that does not begin with "G": the readings are
    // used, after a warning the operator cannot miss.
    console::placeCursor(con, kOkRow, console::kStatusColumn);
    console::setColor(con, console::kColorError);
    console::printLine(con, kIllegalFormatText);
    console::tone(con, 1000, 20);
    callHook(link.armEscKeys);
    console::delaySeconds(con, 5.0f);
    console::setColor(con, console::kColorNormal);
  }
}

enum class WaitEnd { kReply, kStopped, kReadError };

// Whether the bytes a long reply lost to the bound held the marks that the flags
// of a reply look for: they belong to the reply all the same.
struct DroppedMarks {
  bool hash = false;
  bool bar = false;
};

// One wait from its start (steps 1 to 7). Read errors end it unless they are to be
// treated as silence, which is what a wait restarted after a read error does.
WaitEnd waitForReply(InstrumentLink& link, std::string* reply, DroppedMarks* dropped,
                     bool ignoreReadErrors) {
  Console& con = *link.con;
  blankTail(con, kOkRow);

  const bool measurement = link.lastCommand == "g";
  link.timeout = replyTimeout(link.lastCommand, link.timeBase, rotationSpeedOf(link));
  // Local copies: a nested wait in a key handler overwrites the link's fields.
  const float timeout = link.timeout;
  reply->clear();
  *dropped = DroppedMarks{};
  char lastByte = 0;
  bool haveByte = false;
  link.replyHasError = false;
  link.stopRequest = false;
  ReplyDeadline deadline = startDeadline(con, timeout);
  link.startTime = deadline.start;
  if (measurement) {
    callHook(link.armEscKeys);
  }

  WaitEnd end = WaitEnd::kStopped;
  while (!link.stopRequest) {
    int waiting = 0;
    const ByteRead read = takeByte(con, &lastByte, &waiting);
    if (read == ByteRead::kFailed && !ignoreReadErrors) {
      return WaitEnd::kReadError;
    }
    const bool gotByte = read == ByteRead::kByte;
    if (gotByte) {
      haveByte = true;
      reply->push_back(lastByte);
      if (reply->size() == 1 && measurement) {
        console::setColor(con, console::kColorNormal);
        console::placeCursor(con, console::kStatusRow, console::kStatusColumn);
        console::printText(con, kProgressBar);
      }
      if (lastByte == kTerminator) {
        end = WaitEnd::kReply;
        break;
      }
      if (reply->size() > kReplyKeep) {
        const std::string_view lost(reply->data(), reply->size() - kReplyKeep);
        dropped->hash = dropped->hash || lost.find('#') != std::string_view::npos;
        dropped->bar = dropped->bar || lost.find('|') != std::string_view::npos;
        reply->erase(0, lost.size());
      }
    }

    if (measurement && haveByte) {
      if (reply->size() <= kProgressWidth) {
        console::placeCursor(con, console::kStatusRow,
                             kProgressColumn + static_cast<int>(reply->size()));
        console::setColor(con, console::kColorReply);
        console::printText(con, screenText(std::string_view(&lastByte, 1)));
      } else {
        reply->erase(0, reply->size() - kProgressWidth);
        console::placeCursor(con, console::kStatusRow, kProgressColumn);
        console::setColor(con, console::kColorError);
        console::printText(con, screenText(*reply));
      }
      console::setColor(con, console::kColorNormal);
    }

    if (deadlinePassed(con, deadline, gotByte, waiting)) {
      console::setColor(con, console::kColorError);
      console::placeCursor(con, console::kStatusRow, console::kStatusColumn);
      link.reply = std::string(kNoMessageText);
      console::printText(con, link.reply);
      blankTail(con, console::kHintRow);
      console::setColor(con, console::kColorNormal);
      console::tone(con, 1000, 5);
      link.stopRequest = true;
      break;
    }
    waitForByte(con, deadline, gotByte);
  }

  callHook(link.disarmEscKeys);
  // A key handler may run while the first byte is shown; an Esc taken together
  // with a lone terminator stops the wait as much as one taken between passes.
  return link.stopRequest ? WaitEnd::kStopped : end;
}

}  // namespace

void receiveErrorRecovery(InstrumentLink& link) {
  Console& con = *link.con;
  console::delaySeconds(con, 1.5f);
  drainInput(link);
  if (link.lastCommand == "g") {
    if (link.repeatActive) {
      callHook(link.escHandler);
    }
    link.lastCommand = "?";
  } else {
    link.lastCommand = "a";
  }
  // An Esc during the pause has stopped the measurement; asking again would undo it.
  if (link.stopRequest) {
    return;
  }
  sendCommand(link, link.lastCommand);
}

void awaitReply(InstrumentLink& link) {
  std::string reply;
  DroppedMarks dropped;
  bool measurement = link.lastCommand == "g";
  WaitEnd end = waitForReply(link, &reply, &dropped, false);
  if (end == WaitEnd::kReadError) {
    receiveErrorRecovery(link);
    if (link.stopRequest) {
      callHook(link.disarmEscKeys);
      return;
    }
    // One recovery per reply: a device that stays gone must not keep the program
    // asking forever; the repeated wait ends by its own time-out.
    measurement = link.lastCommand == "g";
    end = waitForReply(link, &reply, &dropped, true);
  }
  if (end != WaitEnd::kReply) {
    return;
  }

  link.reply = reply;
  if (dropped.hash || link.reply.find('#') != std::string::npos) {
    link.replyHasError = true;
  }
  if (dropped.bar || link.reply.find('|') != std::string::npos) {
    link.repeatActive = false;
  }
  link.reply.pop_back();
  if (link.reply == kSingleMeasurementReply) {
    link.reply = std::string(kSingleMeasurementText);
  }
  echoReply(link);
  checkMeasurementReply(link, measurement);
}

void showReplyInStatus(console::Console& con, std::string_view reply) {
  if (reply.size() > console::kStatusWidth) {
    reply.remove_prefix(reply.size() - console::kStatusWidth);
  }
  console::blankStatus(con);
  console::placeCursor(con, console::kStatusRow, columnEndingAt79(reply.size()));
  console::setColor(con, console::kColorReply);
  console::printText(con, screenText(reply));
  console::setColor(con, console::kColorNormal);
}

}  // namespace ilink
