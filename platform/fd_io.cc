/*
 * Repeats the POSIX read and write calls until the buffer is moved, the input ends or a real error
 * comes up, and gives the outcome as 0 or an errno value. Only the sequential write waits when a
 * non-blocking descriptor is full; the other loops hand EAGAIN back to the caller. The message
 * helper for system errors reads errno itself, so it has to be called before anything else can
 * change it.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

int writeAll(int fd, std::string_view data, std::size_t* written, int timeoutMs) {
  std::size_t done = 0;
  int result = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      // A non-blocking descriptor whose buffer is full: wait until it drains.
      pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
      // The limit holds for one wait, not for the whole write: once some bytes go out, the next
      // wait starts with timeoutMs anew. An r above 0 also covers an error or hang-up on fd, which
      // the next write() then reports.
      int r = ::poll(&p, 1, timeoutMs);
      if (r > 0 || (r < 0 && errno == EINTR)) {
        continue;
      }
      result = r == 0 ? ETIMEDOUT : errno;
      break;
    }
    // write() returning 0 for a non-empty buffer: treat as no space.
    result = n == 0 ? ENOSPC : errno;
    break;
  }
  if (written != nullptr) {
    *written = done;
  }
  return result;
}

int pwriteAll(int fd, std::string_view data, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n =
        ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n == 0 ? ENOSPC : errno;
    }
  }
  return 0;
}

int readUpTo(int fd, std::size_t limit, std::string* data) {
  char buffer[65536];
  while (data->size() < limit) {
    // Bytes that data held before the call count too: with 100 of them and a limit of 1000, at
    // most 900 are read. The loop condition keeps the subtraction from wrapping.
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - data->size()));
    if (n > 0) {
      data->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int preadUpTo(int fd, std::uint64_t offset, std::size_t size, std::string* data) {
  data->assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, data->data() + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      data->clear();
      return errno;
    }
  }
  // Cuts off the zero bytes that no read reached: 512 asked with 100 left in the file gives 100
  // bytes.
  data->resize(done);
  return 0;
}

void closeQuietly(int fd) {
  if (fd >= 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
}

std::string errorText(int errnum) {
  return std::strerror(errnum);
}

std::string systemError(std::string_view what) {
  return std::string(what) + ": " + errorText(errno);
}

bool wouldBlock(int errnum) {
#if EAGAIN == EWOULDBLOCK
  return errnum == EAGAIN;
#else
  return errnum == EAGAIN || errnum == EWOULDBLOCK;
#endif
}

bool makeNonBlocking(int fd, bool closeOnExec, std::string* err) {
  // The flags are read first and added to, since F_SETFL replaces the whole set.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status | O_NONBLOCK) != 0) {
    *err = systemError("fcntl O_NONBLOCK");
    return false;
  }
  if (!closeOnExec) {
    return true;
  }
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
    *err = systemError("fcntl FD_CLOEXEC");
    return false;
  }
  return true;
}

}  // namespace platform
