/* The smallest serial terminal that logs: every byte read from the device goes
   to the screen and to the log file at once. The yardstick of servr_bench.py.
   Usage: c_relay DEVICE LOGFILE */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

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

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: c_relay DEVICE LOGFILE\n");
    return 2;
  }
  int dev = open(argv[1], O_RDWR | O_NOCTTY);
  int log = open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (dev < 0 || log < 0) {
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
    /* Raw mode also turns off signal keys and XON/XOFF, so Ctrl+C and Ctrl+Q arrive as bytes; term
       keeps the old settings for the exit. */
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  char buf[65536];
  struct pollfd fds[2] = {{dev, POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    /* Testing POLLIN first relays bytes still waiting when the line hangs up. */
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(dev, buf, sizeof buf);
      if (n <= 0) {
        break;
      }
      if (writeAll(1, buf, n) != 0 || writeAll(log, buf, n) != 0) {
        break;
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
