/* The smallest serial terminal that logs: every byte read from the device goes
   to the screen and to the log file at once. The yardstick of servr_bench.py.

   With -m it is one of two floors instead, the least a terminal can cost on
   this machine, with no screen at all:
     floor_wake    waits for the device, reads what came and keeps it nowhere
                   (no screen, no log): one wake-up for each burst of bytes;
     floor_gather  once bytes come, reads every 1.5 ms while they keep coming
                   and appends them to the log at once, then waits for the
                   device again after a read that finds nothing: each byte in
                   the log within 2 ms without a wake-up for every byte.

   Usage: c_relay [-m relay|floor_wake|floor_gather] DEVICE LOGFILE
   (floor_wake does not open LOGFILE) */
#define _DEFAULT_SOURCE /* cfmakeraw, clock_nanosleep */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum Mode { RELAY, FLOOR_WAKE, FLOOR_GATHER };

#define GATHER_NS 1500000L

/* Relays bytes between a raw-mode serial device and the terminal in one poll loop, until input
   ends, a screen or log write fails, or Ctrl+Q comes alone. Device bytes go to the screen first,
   then to the log; typed bytes go to the device. The write helper repeats short writes, since one
   write may take only part of a chunk. */
static int writeAll(int fd, const char* p, ssize_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, (size_t)n);
    if (w <= 0) {
      return -1;
    }
    p += w;
    n -= w;
  }
  return 0;
}

/* The device's bytes, every 1.5 ms on a precise clock, into the log, until a
   read finds nothing. Returns -1 when the device or the log has failed. */
static int gather(int dev, int log, char* buf, size_t size) {
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    ssize_t n = read(dev, buf, size);
    if (n == 0) {
      return -1;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return 0;
      }
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (writeAll(log, buf, n) != 0) {
      return -1;
    }
    next.tv_nsec += GATHER_NS;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      next.tv_sec += 1;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
    }
  }
}

int main(int argc, char** argv) {
  enum Mode mode = RELAY;
  int arg = 1;
  if (argc == 5 && strcmp(argv[1], "-m") == 0) {
    if (strcmp(argv[2], "floor_wake") == 0) {
      mode = FLOOR_WAKE;
    } else if (strcmp(argv[2], "floor_gather") == 0) {
      mode = FLOOR_GATHER;
    } else if (strcmp(argv[2], "relay") != 0) {
      argc = 0;
    }
    arg = 3;
  }
  if (argc - arg != 2) {
    fprintf(stderr, "usage: c_relay [-m relay|floor_wake|floor_gather] DEVICE LOGFILE\n");
    return 2;
  }
  int dev = open(argv[arg], O_RDWR | O_NOCTTY | (mode == FLOOR_GATHER ? O_NONBLOCK : 0));
  int log = mode == FLOOR_WAKE ? -1 : open(argv[arg + 1], O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (dev < 0 || (mode != FLOOR_WAKE && log < 0)) {
    perror("c_relay");
    return 1;
  }
  struct termios tio;
  if (tcgetattr(dev, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(dev, TCSANOW, &tio);
  }
  struct termios term;
  int haveTerm = tcgetattr(0, &term) == 0;
  if (haveTerm) {
    struct termios raw = term;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  char buf[65536];
  struct pollfd fds[2] = {{dev, POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    if (fds[0].revents & POLLIN) {
      if (mode == FLOOR_GATHER) {
        if (gather(dev, log, buf, sizeof buf) != 0) {
          break;
        }
      } else {
        ssize_t n = read(dev, buf, sizeof buf);
        if (n <= 0) {
          break;
        }
        if (mode == RELAY && (writeAll(1, buf, n) != 0 || writeAll(log, buf, n) != 0)) {
          break;
        }
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      break;
    }
    if (fds[1].revents & POLLIN) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0 || (n == 1 && buf[0] == 0x11)) { /* Ctrl+Q ends */
        break;
      }
      writeAll(dev, buf, n);
    }
  }
  if (haveTerm) {
    tcsetattr(0, TCSANOW, &term);
  }
  return 0;
}
