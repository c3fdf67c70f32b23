// Writing commands, reading bytes, draining the line and timing a reply.
#include "link/line.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace ilink {

namespace {

constexpr float kQuietTime = 0.1f;
constexpr std::size_t kDrainChunk = 4096;

}  // namespace

void writeCommand(console::Console& con, std::string_view text) {
  console::dispatchKeys(con);
  std::string err;
  if (!con.platform->serialWrite(text, &err)) {
    // Nothing to tell yet: the reply wait that follows times out and says so.
  }
}

ByteRead takeByte(console::Console& con, char* byte, int* waiting) {
  *waiting = 0;
  std::string err;
  if (!con.platform->serialBytesWaiting(waiting, &err)) {
    return ByteRead::kFailed;
  }
  if (*waiting <= 0) {
    return ByteRead::kNone;
  }
  std::string bytes;
  if (!con.platform->serialRead(&bytes, 1, &err)) {
    return ByteRead::kFailed;
  }
  if (bytes.empty()) {
    return ByteRead::kNone;
  }
  *byte = bytes.front();
  return ByteRead::kByte;
}

void drainLine(console::Console& con) {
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
        // A read error is ignored here; the next exchange meets it.
      }
      quietSince = console::timeOfDay(con);
    }
    const float quiet = console::elapsedSince(con, quietSince);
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

ReplyDeadline startDeadline(console::Console& con, float limit) {
  ReplyDeadline d;
  d.start = console::timeOfDay(con);
  d.limit = limit;
  return d;
}

bool deadlinePassed(console::Console& con, ReplyDeadline& d, bool gotByte, int waiting) {
  d.elapsed = console::elapsedSince(con, d.start);
  if (d.elapsed <= d.limit) {
    return false;
  }
  if (d.lateBytes < 0) {
    d.lateBytes = gotByte ? waiting - 1 : 0;
  } else if (gotByte) {
    --d.lateBytes;
  }
  return d.lateBytes <= 0;
}

void waitForByte(console::Console& con, const ReplyDeadline& d, bool gotByte) {
  console::waitPass(con, gotByte ? 0.0f : d.limit - d.elapsed + kWaitSlack);
}

}  // namespace ilink
