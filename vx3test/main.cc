// vx3test: the test terminal on the real terminal, serial port and printer.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/platform_posix.h"
#include "vx3test/vx3test.h"

// Hands the console, serial and printer work to runVx3Test through one host object and returns its
// result as the exit status; a host that cannot be made gives 1.
int main(int argc, char** argv) {
  // With argc 0 the range starts and ends at argv, so it stays empty.
  const platform::ArgumentCheck args = platform::checkNoArguments(
      std::vector<std::string>(argv + std::min(argc, 1), argv + argc), "vx3test",
      "The test terminal. It reads PARVX3T.CFG in the current directory.");
  if (!args.goOn) {
    std::fputs(args.message.c_str(), args.exitStatus == 0 ? stdout : stderr);
    return args.exitStatus;
  }
  std::string err;
  std::unique_ptr<platform::Platform> host = platform::makePosixPlatform(&err);
  if (!host) {
    std::fprintf(stderr, "vx3test: %s\n", err.c_str());
    return 1;
  }
  const int status = vx3test::runVx3Test(*host);
  // The host is destroyed before the platform layer is shut down.
  host.reset();
  platform::shutdownPosixPlatform();
  return status;
}
