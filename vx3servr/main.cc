// vx3servr: the service terminal on the real terminal and serial port.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/platform_posix.h"
#include "vx3servr/servr.h"

int main() {
  std::string err;
  std::unique_ptr<platform::Platform> host = platform::makePosixPlatform(&err);
  if (!host) {
    std::fprintf(stderr, "vx3servr: %s\n", err.c_str());
    return 1;
  }
  const int status = vx3servr::runVx3servr(*host);
  host.reset();
  platform::shutdownPosixPlatform();
  return status;
}
