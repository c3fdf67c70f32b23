#include "platform/serial_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd_io.h"

namespace platform {
namespace {

// The most takeArrived holds for a program that leaves its bytes unread. Beyond it
// the bytes stay in the kernel's buffer of the device, where read() finds them
// in order; nothing that was read from the device is ever dropped.
constexpr std::size_t kTakenLimit = 4096;

std::string trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// termios of the link: 19200 8N1, raw, receiver on, no modem-line waits, no flow
// control of either kind, reads that return at once with what has arrived.
bool configure(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, B19200) != 0 || ::cfsetospeed(&tio, B19200) != 0) {
    return false;
  }
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

bool serialDevicePath(int port, std::string* device, std::string* err, bool nameRequired,
                      bool* named) {
  const std::string name = "COM" + std::to_string(port);
  struct stat st {};
  const bool found = ::lstat(name.c_str(), &st) == 0;
  if (named != nullptr) {
    *named = found;
  }
  if (!found) {
    if (nameRequired) {
      *err = name + ": the name " + name + " in this directory is gone";
      return false;
    }
    *device = port == 1 ? "/dev/ttyS0" : "/dev/ttyS1";
    return true;
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
    if (n < 0) {
      *err = name + ": cannot read the link: " + errorText(errno);
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    // A relative link is relative to the directory that holds it, the current one.
    *device = target;
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    // The file holds one device path; the first line of its first 4 KiB is read.
    int result = fd < 0 ? errno : readUpTo(fd, 4096, &text);
    closeQuietly(fd);
    if (result != 0) {
      *err = name + ": cannot read the file: " + errorText(result);
      return false;
    }
    *device = trimmed(text.substr(0, text.find('\n')));
    if (device->empty()) {
      *err = "The file " + name + " names no device";
      return false;
    }
    return true;
  }
  // A device node of that name in the current directory is the device itself.
  *device = name;
  return true;
}

bool SerialPort::open(const std::string& device, const std::string& name, std::string* err) {
  close();
  name_ = name;
  const std::string where = name + " (" + device + ")";
  int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == EBUSY) {
      *err = where + " is in use by another program";
    } else if (e == EACCES || e == EPERM) {
      *err = where + ": no permission (is the user in group dialout?)";
    } else if (e == ENOENT || e == ENXIO || e == ENODEV) {
      *err = where + " does not exist";
    } else {
      *err = where + ": " + errorText(e);
    }
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    closeQuietly(fd);
    *err = e == EWOULDBLOCK ? where + " is in use by another program"
                            : where + ": cannot lock: " + errorText(e);
    return false;
  }
  if (!::isatty(fd) || !configure(fd)) {
    int e = errno;
    closeQuietly(fd);
    *err = where + " is not a serial port: " + errorText(e);
    return false;
  }
  // Further opens of the device fail with EBUSY (root excepted; the flock holds).
  ::ioctl(fd, TIOCEXCL);
  // What was received before the port was opened is not for this program.
  ::tcflush(fd, TCIFLUSH);
  fd_ = fd;
  return true;
}

void SerialPort::close() {
  taken_.clear();
  deviceEmpty_ = false;
  if (fd_ >= 0) {
    ::ioctl(fd_, TIOCNXCL);
    closeQuietly(fd_);
    fd_ = -1;
  }
}

bool SerialPort::failed(std::string* err, std::string_view what, int errnum) {
  if (errnum == EIO || errnum == ENXIO || errnum == ENODEV) {
    *err = name_ + ": the serial device has gone away";
  } else {
    *err = name_ + ": " + std::string(what) + ": " + errorText(errnum);
  }
  return false;
}

bool SerialPort::hungUp(std::string* err) {
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  while (::poll(&p, 1, 0) < 0) {
    if (errno != EINTR) {
      return !failed(err, "poll", errno);
    }
  }
  if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    *err = name_ + ": the serial device has gone away";
    return true;
  }
  return false;
}

bool SerialPort::write(std::string_view bytes, std::string* err) {
  if (fd_ < 0) {
    *err = name_ + " is not open";
    return false;
  }
  int result = writeAll(fd_, bytes);
  return result == 0 || failed(err, "write", result);
}

bool SerialPort::bytesWaiting(int* count, std::string* err) {
  if (fd_ < 0) {
    *err = name_ + " is not open";
    return false;
  }
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) {
    // Bytes taken before the device failed are delivered first.
    if (taken_.empty()) {
      return failed(err, "bytes waiting", errno);
    }
    n = 0;
  }
  if (n > 0) {
    deviceEmpty_ = false;
  }
  const std::size_t total = taken_.size() + static_cast<std::size_t>(n);
  if (total == 0 && hungUp(err)) {
    return false;
  }
  *count = static_cast<int>(total);
  return true;
}

bool SerialPort::takeArrived() {
  if (fd_ < 0) {
    return false;
  }
  bool any = false;
  char buffer[kTakenLimit];
  while (taken_.size() < kTakenLimit) {
    // Never more than there is room for: what is read is kept.
    ssize_t n = ::read(fd_, buffer, kTakenLimit - taken_.size());
    if (n > 0) {
      any = true;
      taken_.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      deviceEmpty_ = n < 0 && errno == EAGAIN;
      break;
    }
  }
  return any;
}

bool SerialPort::takenFull() const {
  return taken_.size() >= kTakenLimit;
}

bool SerialPort::read(std::string* bytes, std::size_t maxBytes, std::string* err) {
  if (fd_ < 0) {
    *err = name_ + " is not open";
    return false;
  }
  // What was taken earlier comes first.
  std::size_t got = std::min(maxBytes, taken_.size());
  bytes->append(taken_, 0, got);
  taken_.erase(0, got);
  char buffer[4096];
  while (got < maxBytes) {
    const std::size_t asked = std::min(maxBytes - got, sizeof buffer);
    ssize_t n = ::read(fd_, buffer, asked);
    if (n > 0) {
      bytes->append(buffer, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) < asked) {
        // All the device had: no second read just to hear that. Bytes that
        // come meanwhile wake the next poll() at once.
        deviceEmpty_ = true;
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    deviceEmpty_ = n < 0 && errno == EAGAIN;
    // The bytes that did arrive are delivered; a failure shows on the next read.
    if (got > 0) {
      break;
    }
    if (n < 0 && errno != EAGAIN) {
      return failed(err, "read", errno);
    }
    // Nothing has arrived; a hung-up line also reads as nothing, so ask poll.
    return !hungUp(err);
  }
  return true;
}

}  // namespace platform
