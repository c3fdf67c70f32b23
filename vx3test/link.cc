// The terminal's own reply reading on the link's line primitives: one byte per
// pass, a time-out by command key,
// the communication test that ends on "U", and the replies that change the
// session (measuring time, speed, overflow).
#include <algorithm>
#include <deque>
#include <string>

#include "console/console.h"
#include "link/line.h"
#include "picture/picture.h"
#include "vx3test/vx3test.h"

namespace vx3test {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr int kCtrlQ = 17;

void appendKept(std::string& reply, char byte) {
  reply += byte;
  if (reply.size() > ilink::kReplyKeep) {
    reply.erase(0, reply.size() - ilink::kReplyKeep);
  }
}

void noteSessionReply(TestSession& s) {
  const std::string& r = s.reply;
  if (r == "Normal time") {
    s.timeBase = 880;
    s.timeCode = "-NT";
  } else if (r == "Short time") {
    s.timeBase = 440;
    s.timeCode = "-ST";
  } else if (r == "Long time") {
    s.timeBase = 1760;
    s.timeCode = "-LT";
  } else if (r == "High speed") {
    s.lowSpeed = false;
  } else if (r == "Low speed") {
    s.lowSpeed = true;
  }
}

}  // namespace

float replyTimeout(const TestSession& s, std::string_view key) {
  if (key == "g") {
    return s.lowSpeed ? s.timeBase / 32 + 15 : s.timeBase / 87 + 15;
  }
  if (key == "i") {
    return 60;
  }
  if (key == "y") {
    return 25;
  }
  if (key == "t") {
    return 10;
  }
  if (key == "r" || key == "w") {
    return 7;
  }
  return 2;
}

void sendCommand(Vx3Test& t, std::string_view text) {
  ilink::writeCommand(t.con, text);
}

void readReply(Vx3Test& t) {
  console::Console& con = t.con;
  TestSession& s = t.s;
  s.escapeRequested = false;
  ilink::ReplyDeadline deadline = ilink::startDeadline(con, replyTimeout(s, s.commandKey));
  s.reply.clear();
  const bool communicationTest = s.commandKey == "U";
  const char endByte = communicationTest ? 'U' : kCarriageReturn;
  for (;;) {
    // Ctrl+Q typed meanwhile (or before, in the same procedure) stops the read as
    // Esc does; the run then ends.
    if ((t.quitRequested && t.quitInWaits) || quitTyped(t)) {
      s.repeatMode = false;
      s.autoRepeat = false;
      s.escapeRequested = true;
    }
    if (s.escapeRequested) {
      break;
    }
    char byte = 0;
    int waiting = 0;
    // A failed read counts as nothing received.
    const bool arrived = ilink::takeByte(con, &byte, &waiting) == ilink::ByteRead::kByte;
    if (arrived) {
      appendKept(s.reply, byte);
      if (byte == endByte) {
        break;
      }
    }
    if (ilink::deadlinePassed(con, deadline, arrived, waiting)) {
      console::setColor(con, console::kColorStatus);
      if (communicationTest) {
        console::printLine(con, "Wrong answer received");
        console::printLine(con, "Answer: " + s.reply + " lenght: " +
                                    picture::plainNumber(static_cast<float>(s.reply.size())));
      } else {
        console::printLine(con, "No message received");
        s.reply = " ";
      }
      console::setColor(con, console::kColorNormal);
      console::tone(con, 1000, 10);
      break;
    }
    ilink::waitForByte(con, deadline, arrived);
  }
  if (communicationTest) {
    s.reply += ' ';
  }
  if (s.escapeRequested) {
    return;
  }
  if (s.reply.find("OVERFLOW") != std::string::npos) {
    s.autoRepeat = false;
  }
  if (!s.reply.empty()) {
    s.reply.pop_back();
  }
  noteSessionReply(s);
}

bool quitTyped(Vx3Test& t) {
  if (!t.quitInWaits) {
    return false;
  }
  std::deque<int>& keys = t.con.typeAhead;
  const auto at = std::find(keys.begin(), keys.end(), kCtrlQ);
  if (at == keys.end()) {
    return false;
  }
  // What was typed before it is not run: the operator asked to finish.
  keys.erase(keys.begin(), at + 1);
  t.quitRequested = true;
  return true;
}

void drainInput(Vx3Test& t) {
  ilink::drainLine(t.con);
}

}  // namespace vx3test
