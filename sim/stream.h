// A stream of text lines the simulated instrument sends on request, as a
// diagnostic mode may: numbered lines of 32 bytes ("000000 abcdefghijklmnopqrstuvw"
// and CR LF), so that a test can make the same bytes and compare a log with them.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

inline constexpr std::size_t kStreamLineBytes = 32;

// Bytes offset .. offset + count of the stream.
std::string streamBytes(std::size_t offset, std::size_t count);

}  // namespace sim
