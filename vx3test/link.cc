// The terminal's own reply reading: one byte per pass, a time-out by command key,
// the communication test that ends on "U", and the replies that change the
// session (measuring time, speed, overflow).
#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>

#include "console/console.h"
#include "console/picture.h"
#include "vx3test/vx3test.h"

namespace vx3test {

namespace {

constexpr float kQuietTime = 0.1f;
// A line that never goes quiet is given up after this long.
constexpr float kDrainLimit = 2.0f;
constexpr std::size_t kDrainChunk = 4096;
// A wait ends a little after its deadline so that the deadline has surely passed.
constexpr float kWaitSlack = 0.01f;
// A reply that never ends is kept to its last this many bytes.
constexpr std::size_t kReplyKeep = 256;
constexpr char kCarriageReturn = '\r';
constexpr int kCtrlQ = 17;

// One waiting byte, if there is one; a failed read counts as nothing received.
bool takeByte(Vx3Test& t, char* byte, int* waiting) {
  platform::Platform& host = *t.con.platform;
  *waiting = 0;
  std::string err;
  if (!host.serialBytesWaiting(waiting, &err) || *waiting <= 0) {
    return false;
  }
  std::string bytes;
  if (!host.serialRead(&bytes, 1, &err) || bytes.empty()) {
    return false;
  }
  *byte = bytes[0];
  return true;
}

void appendKept(std::string& reply, char byte) {
  reply += byte;
  if (reply.size() > kReplyKeep) {
    reply.erase(0, reply.size() - kReplyKeep);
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
  console::dispatchKeys(t.con);
  std::string err;
  if (!t.con.platform->serialWrite(text, &err)) {
    // The reply read that follows times out and says so.
  }
}

void readReply(Vx3Test& t) {
  console::Console& con = t.con;
  TestSession& s = t.s;
  s.escapeRequested = false;
  const float limit = replyTimeout(s, s.commandKey);
  const float start = console::timeOfDay(con);
  s.reply.clear();
  const bool communicationTest = s.commandKey == "U";
  const char endByte = communicationTest ? 'U' : kCarriageReturn;
  // Bytes still to take that lay in the buffer when the time was found up; -1
  // while it is not.
  int lateBytes = -1;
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
    const bool arrived = takeByte(t, &byte, &waiting);
    if (arrived) {
      appendKept(s.reply, byte);
      if (byte == endByte) {
        break;
      }
    }
    const float elapsed = console::elapsedSince(con, start);
    if (elapsed > limit) {
      // What lay in the buffer when the time was found up came while the
      // program could not look (a window too small held it, say): it is taken
      // before the time-out counts. Bytes that come after that are not awaited.
      if (lateBytes < 0) {
        lateBytes = arrived ? waiting - 1 : 0;
      } else if (arrived) {
        --lateBytes;
      }
    }
    if (elapsed > limit && lateBytes <= 0) {
      console::setColor(con, console::kColorStatus);
      if (communicationTest) {
        console::printLine(con, "Wrong answer received");
        console::printLine(con, "Answer: " + s.reply + " lenght: " +
                                    console::plainNumber(static_cast<float>(s.reply.size())));
      } else {
        console::printLine(con, "No message received");
        s.reply = " ";
      }
      console::setColor(con, console::kColorNormal);
      console::tone(con, 1000, 10);
      break;
    }
    console::waitPass(con, arrived ? 0.0f : limit - elapsed + kWaitSlack);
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
  console::Console& con = t.con;
  const float begin = console::timeOfDay(con);
  float quietSince = begin;
  for (;;) {
    int waiting = 0;
    std::string err;
    const bool arrived = con.platform->serialBytesWaiting(&waiting, &err) && waiting > 0;
    if (arrived) {
      std::string discarded;
      const std::size_t want = std::min(static_cast<std::size_t>(waiting), kDrainChunk);
      if (!con.platform->serialRead(&discarded, want, &err)) {
        // Ignored here; the next reply read meets it.
      }
      quietSince = console::timeOfDay(con);
    }
    const float quiet = console::elapsedSince(con, quietSince);
    if (!arrived && quiet > kQuietTime) {
      return;
    }
    if (console::elapsedSince(con, begin) > kDrainLimit) {
      return;
    }
    console::waitPass(con, arrived ? 0.0f : kQuietTime - quiet + kWaitSlack);
  }
}

}  // namespace vx3test
