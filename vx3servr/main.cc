// vx3servr: the service terminal on the real terminal and serial port.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/platform_posix.h"
#include "vx3servr/servr.h"

// Turns away a command line that has arguments, then builds the POSIX host, runs the whole
// terminal session on it and returns that session's status.
int main(int argc, char** argv) {
  // With argc 0 the min keeps the range empty instead of starting past argv + argc; with argc 3 it
  // passes two strings.
  const platform::ArgumentCheck args = platform::checkNoArguments(
      std::vector<std::string>(argv + std::min(argc, 1), argv + argc), "vx3servr",
      "The service terminal. It reads the port from PARVX3.CFG in the current directory "
      "and appends the exchange to VX3.txt there.");
  if (!args.goOn) {
    std::fputs(args.message.c_str(), args.exitStatus == 0 ? stdout : stderr);
    return args.exitStatus;
  }
  std::string err;
  std::unique_ptr<platform::Platform> host = platform::makePosixPlatform(&err);
  if (!host) {
    std::fprintf(stderr, "vx3servr: %s\n", err.c_str());
    return 1;
  }
  const int status = vx3servr::runVx3servr(*host);
  // Destroyed by hand, since the unique_ptr would otherwise outlive the shutdown call below.
  host.reset();
  platform::shutdownPosixPlatform();
  return status;
}
