/*
 * Creates and serves a raw pseudo-terminal, places links and files, and waits for input or a stop
 * signal. openPty fills a PtyDevice whose non-blocking master ptyRead drains and ptyWrite fills;
 * waitForHostInput sleeps until that master or a control descriptor needs attention.
 * catchStopSignals must run before the waits for them to notice a stop: it blocks the signals and
 * prepares the mask under which the waits let them in. The handler only sets a flag, which both
 * waits test before sleeping and stopSignalled reports.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/pty.h"

namespace platform {

namespace {

// EAGAIN and EWOULDBLOCK are one value on most systems.
bool wouldBlock(int e) {
#if EAGAIN == EWOULDBLOCK
  return e == EAGAIN;
#else
  return e == EAGAIN || e == EWOULDBLOCK;
#endif
}

// Nothing here clears the flag, so after a stop signal both waits return at once.
volatile sig_atomic_t gStop = 0;
// The signal mask in force during ppoll, with the stop signals let through; catchStopSignals fills
// it.
sigset_t gWaitMask;

void onStopSignal(int) {
  gStop = 1;
}

std::string sysError(const std::string& what) {
  return what + ": " + strerror(errno);
}

bool makeRaw(int fd, std::string* err) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) {
    *err = sysError("tcgetattr");
    return false;
  }
  cfmakeraw(&t);
  // CSIZE covers all the size bits, so they are cleared before CS8 is set.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  cfsetispeed(&t, B19200);
  cfsetospeed(&t, B19200);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *err = sysError("tcsetattr");
    return false;
  }
  return true;
}

}  // namespace

bool openPty(PtyDevice* pty, std::string* err) {
  // A device that is still open is closed first, so reuse leaks no descriptor. The new descriptors
  // are stored only once every step has succeeded.
  closePty(pty);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    *err = sysError("posix_openpt");
    return false;
  }
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    *err = sysError("grantpt");
    // The message is built before close, which may change errno.
    close(master);
    return false;
  }
  const char* name = ptsname(master);
  if (name == nullptr) {
    *err = sysError("ptsname");
    close(master);
    return false;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) {
    *err = sysError(std::string("open ") + name);
    close(master);
    return false;
  }
  if (!makeRaw(slave, err)) {
    close(slave);
    close(master);
    return false;
  }
  // ptyRead relies on this: with a blocking master its loop would hang once the data ran out.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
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

// Reads until the master has no more, so one call may append several buffers. Bytes appended
// before an error stay in the string.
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
      *err = sysError("read pty");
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
  // lstat looks at the link itself, so a link whose target is gone still counts as a link and is
  // replaced.
  if (lstat(linkPath.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *err = linkPath + " exists and is not a link; not replacing it";
      return false;
    }
  }
  // Made beside it and renamed over it, so that the name is never missing: a
  // program that opens it meanwhile finds the old link or the new one.
  const std::string temp = linkPath + ".new";
  // A temporary link left by an interrupted run would make symlink fail with EEXIST.
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0) {
    *err = sysError("symlink " + linkPath);
    return false;
  }
  if (rename(temp.c_str(), linkPath.c_str()) != 0) {
    *err = sysError("rename " + temp);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

void removePath(const std::string& path) {
  unlink(path.c_str());
}

bool writeFile(const std::string& path, std::string_view text, std::string* err) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *err = sysError("open " + path);
    return false;
  }
  int result = writeAll(fd, text);
  // close can report a write error that came late; an earlier error from writeAll takes
  // precedence.
  if (close(fd) != 0 && result == 0) {
    result = errno;
  }
  if (result != 0) {
    *err = "write " + path + ": " + errorText(result);
    return false;
  }
  return true;
}

// Does not say what ended the wait, so the caller has to check the descriptors, the clock and
// stopSignalled itself.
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
  struct timespec ts;
  struct timespec* limit = nullptr;
  if (timeoutSeconds >= 0) {
    // The cap keeps a huge or infinite timeout within time_t, so a wait may end before the time
    // asked for: 5000 becomes 3600 s. A timeout of 2.25 becomes 2 s and 250000000 ns.
    const double capped = timeoutSeconds > 3600 ? 3600 : timeoutSeconds;
    ts.tv_sec = static_cast<time_t>(capped);
    ts.tv_nsec = static_cast<long>((capped - static_cast<double>(ts.tv_sec)) * 1e9);
    limit = &ts;
  }
  if (gStop) {
    return;
  }
  // The stop signals are blocked except inside ppoll, so none is lost between
  // the test of the flag and the wait.
  ppoll(fds.data(), fds.size(), limit, &gWaitMask);
}

bool standardInputReady(double timeoutSeconds) {
  struct pollfd fd = {0, POLLIN, 0};
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(timeoutSeconds);
  ts.tv_nsec = static_cast<long>((timeoutSeconds - static_cast<double>(ts.tv_sec)) * 1e9);
  if (gStop) {
    return false;
  }
  // End of input counts as ready too; a timeout gives 0 and an interrupting signal -1, both false.
  return ppoll(&fd, 1, &ts, &gWaitMask) > 0;
}

double monotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void catchStopSignals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // Writing to a peer that has gone then fails with EPIPE instead of ending the program.
  signal(SIGPIPE, SIG_IGN);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGHUP);
  // Saves the previous mask in gWaitMask; the stop signals are then removed from it in case they
  // were already blocked at start. A signal that comes between waits stays pending until a wait
  // lets it in.
  sigprocmask(SIG_BLOCK, &block, &gWaitMask);
  sigdelset(&gWaitMask, SIGTERM);
  sigdelset(&gWaitMask, SIGINT);
  sigdelset(&gWaitMask, SIGHUP);
}

bool stopSignalled() {
  return gStop != 0;
}

int processId() {
  return static_cast<int>(getpid());
}

}  // namespace platform
