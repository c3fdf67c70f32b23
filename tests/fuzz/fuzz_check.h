// Checks of the fuzz targets: what must hold of a reader's result, whatever the
// bytes were. A failed check prints what failed and aborts, which libFuzzer
// reports as a crash with the input, and the replay as a failed test.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// The entry of every target: one input, whatever its bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// FUZZ_CHECK_LOG names a file that every failed check is appended to as well:
// libFuzzer's fork mode keeps no output of the processes that failed.
[[noreturn]] inline void checkFailed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  if (const char* log = std::getenv("FUZZ_CHECK_LOG")) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s:%d: fuzz check failed: %s\n", file, line, what);
      std::fclose(f);
    }
  }
  std::abort();
}

// True when v is a finite number in [low, high].
inline bool inRange(float v, float low, float high) {
  return std::isfinite(v) && v >= low && v <= high;
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                              \
  do {                                                \
    if (!(cond)) {                                    \
      ::fuzz::checkFailed(__FILE__, __LINE__, #cond); \
    }                                                 \
  } while (false)
