// orvik: the measuring program on the real terminal, serial port and files.

#include <cstdio>
#include <memory>
#include <string>

#include "orvik/main_loop.h"
#include "platform/platform_posix.h"

int main() {
  std::string err;
  std::unique_ptr<platform::Platform> host = platform::makePosixPlatform(&err);
  if (!host) {
    std::fprintf(stderr, "orvik: %s\n", err.c_str());
    return 1;
  }
  const int status = orvik::runOrvik(*host);
  host.reset();
  platform::shutdownPosixPlatform();
  return status;
}
