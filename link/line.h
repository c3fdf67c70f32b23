// The line primitives that every program talking to the instrument shares: the
// write of a command, the read of one byte, the drain of a line and the deadline of
// a reply wait. They go through the console, so key handlers run inside the waits;
// what a program shows on a time-out is its own.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.h"

namespace ilink {

// A wait ends a little after its deadline, so that the deadline has surely passed
// when the time of day is read again (a float near 86400 moves in steps of 1/128 s).
inline constexpr float kWaitSlack = 0.01f;

// A reply that never ends is kept to its last this many bytes while it is awaited.
inline constexpr std::size_t kReplyKeep = 256;

// Writes the characters to the channel, nothing appended, after the pending key
// handlers have run. A failed write is not reported: the reply wait that follows
// times out and says so.
void writeCommand(console::Console& con, std::string_view text);

enum class ByteRead { kNone, kByte, kFailed };
// Takes one byte if one is waiting. waiting is what the buffer held before it.
ByteRead takeByte(console::Console& con, char* byte, int* waiting);

// Discards input until the line has been quiet for more than 0.1 s; a line that
// never goes quiet is given up after kDrainLimit seconds. Read errors are left to
// the next reply wait.
inline constexpr float kDrainLimit = 2.0f;
void drainLine(console::Console& con);

// The deadline of one reply wait. What lay in the buffer when the time was found
// up came while the program could not look (a window too small held it, say): it is
// taken before the time-out counts. Bytes that come after that are not awaited.
struct ReplyDeadline {
  float start = 0;
  float limit = 0;
  float elapsed = 0;
  // Bytes still to take that lay in the buffer when the time was found up; -1
  // while it is not.
  int lateBytes = -1;
};
ReplyDeadline startDeadline(console::Console& con, float limit);
// After one pass of the wait (gotByte: it took a byte; waiting: what the buffer
// held before), whether the reply has timed out.
bool deadlinePassed(console::Console& con, ReplyDeadline& d, bool gotByte, int waiting);
// The pause between passes: none after a byte (more may lie in the buffer), else
// until just past the deadline. Key handlers run in it.
void waitForByte(console::Console& con, const ReplyDeadline& d, bool gotByte);

}  // namespace ilink
