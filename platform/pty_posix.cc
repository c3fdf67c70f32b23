#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "platform/fd_io.h"
#include "platform/pty.h"
#include "platform/signals_posix.h"

namespace platform {

namespace {

bool makeRaw(int fd, std::string* err) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) {
    *err = systemError("tcgetattr");
    return false;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  cfsetispeed(&t, B19200);
  cfsetospeed(&t, B19200);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *err = systemError("tcsetattr");
    return false;
  }
  return true;
}

}  // namespace

bool openPty(PtyDevice* pty, std::string* err) {
  closePty(pty);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    *err = systemError("posix_openpt");
    return false;
  }
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    *err = systemError("grantpt");
    close(master);
    return false;
  }
  const char* name = ptsname(master);
  if (name == nullptr) {
    *err = systemError("ptsname");
    close(master);
    return false;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) {
    *err = systemError(std::string("open ") + name);
    close(master);
    return false;
  }
  if (!makeRaw(slave, err)) {
    close(slave);
    close(master);
    return false;
  }
  // The slave was opened non-blocking, so that the open does not wait for a carrier.
  if (!makeNonBlocking(master, true, err) || !makeNonBlocking(slave, true, err)) {
    close(slave);
    close(master);
    return false;
  }
  pty->master = master;
  pty->slaveHold = slave;
  pty->slavePath = name;
  return true;
}

void closePty(PtyDevice* pty) {
  if (pty->master >= 0) {
    close(pty->master);
  }
  if (pty->slaveHold >= 0) {
    close(pty->slaveHold);
  }
  pty->master = -1;
  pty->slaveHold = -1;
}

bool ptyRead(PtyDevice& pty, std::string* bytes, std::string* err) {
  char buf[512];
  for (;;) {
    const ssize_t n = read(pty.master, buf, sizeof buf);
    if (n > 0) {
      bytes->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && !wouldBlock(errno)) {
      *err = systemError("read pty");
      return false;
    }
    return true;
  }
}

bool ptyWrite(PtyDevice& pty, std::string_view bytes, std::string* err) {
  // A host that stops reading fills the line; writeAll gives up after a while
  // rather than holding the simulator (and its control channel) for good.
  const int result = writeAll(pty.master, bytes);
  if (result != 0) {
    *err = "write pty: " + errorText(result);
    return false;
  }
  return true;
}

bool placeLink(const std::string& linkPath, const std::string& target, std::string* err) {
  struct stat st;
  if (lstat(linkPath.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *err = linkPath + " exists and is not a link; not replacing it";
      return false;
    }
  }
  // Made beside it and renamed over it, so that the name is never missing: a
  // program that opens it meanwhile finds the old link or the new one.
  const std::string temp = linkPath + ".new";
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0) {
    *err = systemError("symlink " + linkPath);
    return false;
  }
  if (rename(temp.c_str(), linkPath.c_str()) != 0) {
    *err = systemError("rename " + temp);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

void waitForHostInput(const PtyDevice& pty, const ControlSocket& control, double timeoutSeconds) {
  std::vector<struct pollfd> fds;
  if (pty.master >= 0) {
    fds.push_back({pty.master, POLLIN, 0});
  }
  if (control.listenFd >= 0) {
    fds.push_back({control.listenFd, POLLIN, 0});
  }
  for (const ControlClient& c : control.clients) {
    fds.push_back({c.fd, POLLIN, 0});
  }
  // A failed wait ends early; the caller's loop looks again.
  pollUntilStopSignal(fds.data(), fds.size(), timeoutSeconds);
}

}  // namespace platform
