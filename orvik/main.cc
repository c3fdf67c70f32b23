// orvik: the measuring program on the real terminal, serial port and files.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "orvik/main_loop.h"
#include "platform/arguments.h"
#include "platform/platform_posix.h"

int main(int argc, char** argv) {
  // The program name is skipped. With argc 0 the min keeps both ends at argv, so the range is
  // empty instead of starting past its end.
  const platform::ArgumentCheck args = platform::checkNoArguments(
      std::vector<std::string>(argv + std::min(argc, 1), argv + argc), "orvik",
      "The measuring program. It reads PARVX3.CFG and keeps IARM6.TMP in the current "
      "directory, and writes the data files (.VX3, .TXT, .DAT) where the operator chooses.");
  if (!args.goOn) {
    std::fputs(args.message.c_str(), args.exitStatus == 0 ? stdout : stderr);
    return args.exitStatus;
  }
  std::string err;
  std::unique_ptr<platform::Platform> host = platform::makePosixPlatform(&err);
  if (!host) {
    std::fprintf(stderr, "orvik: %s\n", err.c_str());
    return 1;
  }
  const int status = orvik::runOrvik(*host);
  // The platform object must go before the shutdown call; without the reset the unique_ptr would
  // keep it until main returns, after that call.
  host.reset();
  platform::shutdownPosixPlatform();
  return status;
}
