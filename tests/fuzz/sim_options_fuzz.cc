// The command line of vx3sim, one argument per line of the input. Whatever the
// arguments, options that are taken leave the configuration inside its ranges and
// the port 1 or 2; options that are refused say why. Numbers given as options come
// back as they were written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sim/options.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/sim_config_check.h"

namespace {

double valueOf(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    bits = bits << 8 | (at + i < size ? data[at + i] : 0);
  }
  return static_cast<double>(bits % 100000000) / 1000.0;
}

std::string text(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < input.size() && args.size() < 64) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) {
      end = input.size();
    }
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  sim::SimConfig config;
  sim::HostOptions host;
  std::string err;
  if (sim::parseOptions(args, &config, &host, &err)) {
    fuzz::checkSimConfig(config);
    FUZZ_CHECK(host.port == 1 || host.port == 2);
  } else {
    FUZZ_CHECK(!err.empty());
  }

  // Values written by a script come back as they were written.
  const double timeScale = valueOf(data, size, 0);
  const double noise = valueOf(data, size, 4);
  const double gain = 1 + valueOf(data, size, 8);
  const double volume = 0.001 + valueOf(data, size, 12);
  sim::SimConfig written;
  sim::HostOptions writtenHost;
  FUZZ_CHECK(sim::parseOptions({"--time-scale", text(timeScale), "--noise=" + text(noise),
                                "--gain-low", text(gain), "--volume", text(volume), "--port", "2"},
                               &written, &writtenHost, &err));
  fuzz::checkSimConfig(written);
  FUZZ_CHECK(written.timeScale == timeScale && written.noise == noise && written.gainLow == gain &&
             written.specimenVolume == volume);
  FUZZ_CHECK(writtenHost.port == 2);
  return 0;
}
