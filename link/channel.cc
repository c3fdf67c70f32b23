// Writing commands and draining the input line.
#include <algorithm>
#include <cstddef>
#include <string>

#include "link/link.h"

namespace ilink {

namespace {

constexpr float kQuietTime = 0.1f;
constexpr std::size_t kDrainChunk = 4096;

}  // namespace

void sendCommand(InstrumentLink& link, std::string_view text) {
  console::Console& con = *link.con;
  console::dispatchKeys(con);
  std::string err;
  if (!con.platform->serialWrite(text, &err)) {
    // Nothing to tell yet: the reply wait that follows times out and says so.
  }
}

void exchange(InstrumentLink& link, std::string_view command) {
  link.lastCommand = std::string(command);
  sendCommand(link, command);
  awaitReply(link);
}

void drainInput(InstrumentLink& link) {
  console::Console& con = *link.con;
  const float begin = console::timeOfDay(con);
  float quietSince = begin;
  for (;;) {
    int waiting = 0;
    std::string err;
    bool arrived = con.platform->serialBytesWaiting(&waiting, &err) && waiting > 0;
    if (arrived) {
      std::string discarded;
      std::size_t want = std::min(static_cast<std::size_t>(waiting), kDrainChunk);
      if (!con.platform->serialRead(&discarded, want, &err)) {
        // A read error is ignored here; the next exchange meets it.
      }
      quietSince = console::timeOfDay(con);
    }
    float quiet = console::elapsedSince(con, quietSince);
    if (!arrived && quiet > kQuietTime) {
      return;
    }
    // A line that keeps talking would hold the program here for good.
    if (console::elapsedSince(con, begin) > kDrainLimit) {
      return;
    }
    console::waitPass(con, arrived ? 0.0f : kQuietTime - quiet + kWaitSlack);
  }
}

void closeLink(InstrumentLink& link) {
  link.con->platform->closeSerial();
  link.channelOpen = false;
}

}  // namespace ilink
