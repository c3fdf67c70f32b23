// orvik: the measuring program on the real terminal, serial port and files.

#include <memory>

#include "orvik/main_loop.h"
#include "platform/platform_posix.h"

int main() {
  std::unique_ptr<platform::Platform> host = platform::makePosixPlatform();
  const int status = orvik::runOrvik(*host);
  host.reset();
  return status;
}
