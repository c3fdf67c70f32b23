// vx3test: the test terminal on the real terminal, serial port and printer.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/platform_posix.h"
#include "vx3test/vx3test.h"

int main() {
  std::string err;
  std::unique_ptr<platform::Platform> host = platform::makePosixPlatform(&err);
  if (!host) {
    std::fprintf(stderr, "vx3test: %s\n", err.c_str());
    return 1;
  }
  const int status = vx3test::runVx3Test(*host);
  host.reset();
  platform::shutdownPosixPlatform();
  return status;
}
