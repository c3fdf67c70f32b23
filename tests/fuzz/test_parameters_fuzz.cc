// PARVX3T.CFG as vx3test reads it. Whatever the bytes, a file taken gives a port
// of 1 or 2, finite phases, and a volume, standard and gains that are finite and
// above zero (the measurements divide by them); a file refused leaves the values
// as they were. Values written as the sample file writes them read back exactly.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "vx3test/vx3test.h"

namespace {

bool sameValues(const vx3test::TestParameters& a, const vx3test::TestParameters& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkValues(const vx3test::TestParameters& p) {
  FUZZ_CHECK(p.comPort == 1 || p.comPort == 2);
  for (float v : {p.specimenVolume, p.calStdMagnetization, p.calStdVolume, p.gainHigh, p.gainLow}) {
    FUZZ_CHECK(std::isfinite(v) && v > 0);
  }
  FUZZ_CHECK(std::isfinite(p.phaseHigh) && std::isfinite(p.phaseLow));
}

float valueOf(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    bits = bits << 8 | (at + i < size ? data[at + i] : 0);
  }
  // Magnitudes from 1e-6 to 1e6, as a laboratory would write them.
  const float mantissa = 1.0f + static_cast<float>(bits % 1000000) / 100000.0f;
  const int exponent = static_cast<int>((bits / 1000000) % 13) - 6;
  return mantissa * std::pow(10.0f, static_cast<float>(exponent));
}

std::string line(const std::string& numbers, const char* comment) {
  std::string text = numbers + "  ";
  if (text.size() < 30) {
    text.resize(30, ' ');
  }
  return text + comment + "\r\n";
}

std::string number(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vx3test::TestParameters p;
  p.comPort = 7;  // marks values the reader did not set
  const vx3test::TestParameters before = p;
  std::string err;
  if (vx3test::parseTestParameters(text, &p, &err)) {
    checkValues(p);
  } else {
    FUZZ_CHECK(!err.empty());
    FUZZ_CHECK(sameValues(p, before));
  }

  // The five lines written with the values from the bytes.
  vx3test::TestParameters w;
  w.comPort = size > 0 && (data[0] & 1) != 0 ? 2 : 1;
  w.specimenVolume = valueOf(data, size, 1);
  w.calStdMagnetization = valueOf(data, size, 5);
  w.calStdVolume = valueOf(data, size, 9);
  w.gainHigh = valueOf(data, size, 13);
  w.phaseHigh = valueOf(data, size, 17) / 10000.0f - 50;
  w.gainLow = valueOf(data, size, 21);
  w.phaseLow = -valueOf(data, size, 25) / 10000.0f;
  const std::string file =
      line(number(w.comPort), "Serial port [1/2]") + line(number(w.specimenVolume), "Volume") +
      line(number(w.calStdMagnetization) + "  " + number(w.calStdVolume), "Standard") +
      line(number(w.gainHigh) + "  " + number(w.phaseHigh), "High speed") +
      line(number(w.gainLow) + "  " + number(w.phaseLow), "Low speed");
  vx3test::TestParameters back;
  FUZZ_CHECK(vx3test::parseTestParameters(file, &back, &err));
  checkValues(back);
  FUZZ_CHECK(back.comPort == w.comPort && back.specimenVolume == w.specimenVolume &&
             back.calStdMagnetization == w.calStdMagnetization &&
             back.calStdVolume == w.calStdVolume && back.gainHigh == w.gainHigh &&
             back.gainLow == w.gainLow);
  // Phases are written in degrees and kept in radians.
  FUZZ_CHECK(back.phaseHigh == w.phaseHigh / vx3test::kDegreesPerRadian);
  FUZZ_CHECK(back.phaseLow == w.phaseLow / vx3test::kDegreesPerRadian);
  return 0;
}
