/*
 * Builds whole numbered lines from the one holding offset and trims both ends, so a byte depends
 * on its offset alone.
 */
#include "sim/stream.h"

#include <cstdio>

namespace sim {

std::string streamBytes(std::size_t offset, std::size_t count) {
  std::string out;
  out.reserve(count + kStreamLineBytes);
  std::size_t line = offset / kStreamLineBytes;
  std::size_t skip = offset % kStreamLineBytes;
  while (out.size() < count) {
    char text[kStreamLineBytes + 1];
    // The remainder keeps the number at six digits and the line at 32 bytes.
    std::snprintf(text, sizeof text, "%06zu abcdefghijklmnopqrstuvw\r\n", line % 1000000);
    out.append(text + skip, kStreamLineBytes - skip);
    skip = 0;
    ++line;
  }
  out.resize(count);
  return out;
}

}  // namespace sim
