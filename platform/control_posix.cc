#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/control.h"
#include "platform/fd_io.h"
#include "platform/signals_posix.h"

namespace platform {

namespace {

// A client that sends a line longer than this without an end is dropped.
constexpr std::size_t kLongestLine = 4096;

// Sends line with its line end, all of it; false (errno set) when the other end
// does not take it.
bool sendLine(int fd, std::string_view line) {
  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; a plain send would raise
    // SIGPIPE, which by default ends the process.
    const ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The address of the socket at path; false when the path does not fit in it.
bool socketAddress(const std::string& path, struct sockaddr_un* addr, std::string* err) {
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The terminating NUL has to fit as well, hence >=: where sun_path has 108 bytes, as on Linux,
  // the longest path is 107.
  if (path.size() >= sizeof addr->sun_path) {
    *err = "control socket path too long: " + path;
    return false;
  }
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool openControl(ControlSocket* control, const std::string& path, std::string* err) {
  struct sockaddr_un addr;
  if (!socketAddress(path, &addr, err)) {
    return false;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *err = path + " exists and is not a socket; not replacing it";
      return false;
    }
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) {
    *err = systemError("socket");
    return false;
  }
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    *err = systemError("control socket " + path);
    close(fd);
    return false;
  }
  if (!makeNonBlocking(fd, true, err)) {
    close(fd);
    unlink(path.c_str());
    return false;
  }
  control->listenFd = fd;
  control->path = path;
  return true;
}

// The path is unlinked only when this control was listening, so closing one that never opened
// removes nobody's socket. With listenFd back at -1 a second call does nothing.
void closeControl(ControlSocket* control) {
  for (const ControlClient& c : control->clients) {
    close(c.fd);
  }
  control->clients.clear();
  if (control->listenFd >= 0) {
    close(control->listenFd);
    unlink(control->path.c_str());
  }
  control->listenFd = -1;
}

std::vector<ControlLine> takeControlLines(ControlSocket& control) {
  std::vector<ControlLine> lines;
  if (control.listenFd < 0) {
    return lines;
  }
  // Clients that hung up were answered after the last call; now they go.
  std::erase_if(control.clients, [](const ControlClient& c) {
    if (c.hungUp) {
      close(c.fd);
    }
    return c.hungUp;
  });
  for (;;) {
    const int fd = accept(control.listenFd, nullptr, nullptr);
    if (fd < 0) {
      break;
    }
    std::string err;
    if (!makeNonBlocking(fd, true, &err)) {
      // A blocking read of it would hold the simulator for good.
      close(fd);
      continue;
    }
    control.clients.push_back({fd, {}, false});
  }
  for (ControlClient& c : control.clients) {
    char buf[512];
    for (;;) {
      const ssize_t n = read(c.fd, buf, sizeof buf);
      if (n > 0) {
        c.pending.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      c.hungUp = n == 0 || !wouldBlock(errno);
      break;
    }
    std::size_t end;
    while ((end = c.pending.find('\n')) != std::string::npos) {
      lines.push_back({c.fd, c.pending.substr(0, end)});
      c.pending.erase(0, end + 1);
    }
    if (c.hungUp && !c.pending.empty()) {
      // A last line without its line feed still counts.
      lines.push_back({c.fd, c.pending});
      c.pending.clear();
    }
    if (c.pending.size() > kLongestLine) {
      c.hungUp = true;
    }
  }
  return lines;
}

bool sendControlLine(const std::string& path, std::string_view line, double timeoutSeconds,
                     std::string* answer, std::string* err) {
  struct sockaddr_un addr;
  if (!socketAddress(path, &addr, err)) {
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = systemError("socket");
    return false;
  }
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    *err = systemError(path);
    close(fd);
    return false;
  }
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(timeoutSeconds);
  tv.tv_usec = static_cast<suseconds_t>((timeoutSeconds - static_cast<double>(tv.tv_sec)) * 1e6);
  // Without the time-outs a simulator that stops answering holds the client for good.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    *err = systemError(path + ": setsockopt time-out");
    close(fd);
    return false;
  }
  if (!sendLine(fd, line)) {
    *err = systemError(path);
    close(fd);
    return false;
  }
  answer->clear();
  char buf[512];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      *err = wouldBlock(errno) ? path + ": no answer in time" : systemError(path);
      close(fd);
      return false;
    }
    if (n == 0) {
      break;
    }
    answer->append(buf, static_cast<std::size_t>(n));
    const std::size_t end = answer->find('\n');
    if (end != std::string::npos) {
      answer->erase(end);
      close(fd);
      return true;
    }
    if (answer->size() > kLongestLine) {
      break;
    }
  }
  close(fd);
  *err = path + ": the simulator hung up without an answer";
  return false;
}

// A failed send does not close fd here; the client stays in the list until takeControlLines finds
// it hung up.
void answerControl(ControlSocket&, int fd, std::string_view line) {
  // An answer that the client does not take is not sent again.
  sendLine(fd, line);
}

bool standardInputReady(double timeoutSeconds) {
  struct pollfd fd = {0, POLLIN, 0};
  return pollUntilStopSignal(&fd, 1, timeoutSeconds) > 0;
}

bool standardOutputSize(int* rows, int* cols) {
  struct winsize size = {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return false;
  }
  *rows = size.ws_row;
  *cols = size.ws_col;
  return true;
}

}  // namespace platform
