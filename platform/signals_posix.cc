#include "platform/signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/fd_io.h"

namespace platform {
namespace {

constexpr std::array kTerminationSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxSignal = 65;

// Everything the handlers touch is plain static data or lock-free atomics.
int gWakePipe[2] = {-1, -1};
volatile sig_atomic_t gTermination = 0;
volatile sig_atomic_t gResized = 0;
std::atomic<bool> gResetArmed{false};
int gResetFd = -1;
termios gResetMode{};
char gResetBytes[512];
std::size_t gResetLength = 0;
struct sigaction gPrevious[kMaxSignal];
bool gInstalled = false;
// The simulator's stop flag, and the signal mask its waits run under.
constexpr std::array kStopSignals = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t gStop = 0;
sigset_t gStopWaitMask;
// Room to run the fatal handler after a stack overflow.
alignas(16) char gAltStack[65536];

void emergencyReset() {
  if (gResetArmed.exchange(false)) {
    ::tcsetattr(gResetFd, TCSANOW, &gResetMode);
    std::size_t done = 0;
    while (done < gResetLength) {
      ssize_t n = ::write(gResetFd, gResetBytes + done, gResetLength - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
}

void wake() {
  int saved = errno;
  char byte = 1;
  // A full pipe already holds a wake-up; nothing is lost.
  [[maybe_unused]] ssize_t n = ::write(gWakePipe[1], &byte, 1);
  errno = saved;
}

void onTermination(int sig) {
  if (gTermination != 0) {
    // The program did not come back to the backend after the first one.
    emergencyReset();
    ::_exit(128 + sig);
  }
  gTermination = sig;
  wake();
}

void onWindowChange(int) {
  gResized = 1;
  wake();
}

void onFatal(int sig, siginfo_t* info, void*) {
  emergencyReset();
  // Hand the signal on to what was there before (the default action, or a
  // sanitizer's report): a fault repeats when the handler returns, a sent signal
  // is sent again.
  ::sigaction(sig, &gPrevious[sig], nullptr);
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) {
    ::raise(sig);
  }
}

void onStopSignal(int) {
  gStop = 1;
}

std::string cannotHandle(int sig) {
  return std::string("Cannot install the handler of ") + strsignal(sig) + ": " + errorText(errno);
}

bool install(int sig, struct sigaction& action, std::string* err) {
  if (::sigaction(sig, &action, &gPrevious[sig]) != 0) {
    *err = cannotHandle(sig);
    return false;
  }
  return true;
}

}  // namespace

bool installSignalHandlers(std::string* err) {
  if (gInstalled) {
    return true;
  }
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *err = "Cannot create a pipe: " + errorText(errno);
    return false;
  }
  gTermination = 0;
  gResized = 0;

  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t alt{};
    alt.ss_sp = gAltStack;
    alt.ss_size = sizeof gAltStack;
    ::sigaltstack(&alt, nullptr);
  }

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onTermination;
  for (int sig : kTerminationSignals) {
    if (!install(sig, action, err)) {
      return false;
    }
  }
  action.sa_handler = onWindowChange;
  action.sa_flags = SA_RESTART;
  if (!install(SIGWINCH, action, err)) {
    return false;
  }
  // Job control would leave the terminal to the shell and come back on the
  // alternate screen; Ctrl+Z is a key here, so only a sent SIGTSTP is ignored.
  action.sa_handler = SIG_IGN;
  action.sa_flags = 0;
  if (!install(SIGTSTP, action, err)) {
    return false;
  }
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_sigaction = onFatal;
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kFatalSignals) {
    if (!install(sig, fatal, err)) {
      return false;
    }
  }
  gInstalled = true;
  return true;
}

void removeSignalHandlers() {
  if (!gInstalled) {
    return;
  }
  for (int sig : kTerminationSignals) {
    ::sigaction(sig, &gPrevious[sig], nullptr);
  }
  for (int sig : kFatalSignals) {
    ::sigaction(sig, &gPrevious[sig], nullptr);
  }
  ::sigaction(SIGWINCH, &gPrevious[SIGWINCH], nullptr);
  ::sigaction(SIGTSTP, &gPrevious[SIGTSTP], nullptr);
  closeQuietly(gWakePipe[0]);
  closeQuietly(gWakePipe[1]);
  gWakePipe[0] = gWakePipe[1] = -1;
  gInstalled = false;
}

int signalWakeFd() {
  return gWakePipe[0];
}

void drainSignalWake() {
  char buffer[64];
  while (::read(gWakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

int pendingTerminationSignal() {
  return gTermination;
}

bool takeWindowResize() {
  if (gResized == 0) {
    return false;
  }
  gResized = 0;
  return true;
}

void armEmergencyReset(int fd, const termios& mode, const std::string& resetBytes) {
  gResetArmed = false;
  gResetFd = fd;
  gResetMode = mode;
  gResetLength = std::min(resetBytes.size(), sizeof gResetBytes);
  std::memcpy(gResetBytes, resetBytes.data(), gResetLength);
  gResetArmed = true;
}

void disarmEmergencyReset() {
  gResetArmed = false;
}

bool catchStopSignals(std::string* err) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onStopSignal;
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kStopSignals) {
    if (::sigaction(sig, &action, nullptr) != 0) {
      *err = cannotHandle(sig);
      return false;
    }
    sigaddset(&block, sig);
  }
  action.sa_handler = SIG_IGN;
  if (::sigaction(SIGPIPE, &action, nullptr) != 0) {
    *err = cannotHandle(SIGPIPE);
    return false;
  }
  if (::sigprocmask(SIG_BLOCK, &block, &gStopWaitMask) != 0) {
    *err = "Cannot hold back the stop signals: " + errorText(errno);
    return false;
  }
  for (int sig : kStopSignals) {
    sigdelset(&gStopWaitMask, sig);
  }
  return true;
}

bool stopSignalled() {
  return gStop != 0;
}

int pollUntilStopSignal(pollfd* fds, std::size_t count, double timeoutSeconds) {
  if (gStop) {
    return -1;
  }
  timespec ts{};
  timespec* limit = nullptr;
  if (timeoutSeconds >= 0) {
    const double capped = std::min(timeoutSeconds, 3600.0);
    ts.tv_sec = static_cast<time_t>(capped);
    ts.tv_nsec = static_cast<long>((capped - static_cast<double>(ts.tv_sec)) * 1e9);
    limit = &ts;
  }
  // The stop signals are let through inside ppoll alone.
  return ::ppoll(fds, count, limit, &gStopWaitMask);
}

int processId() {
  return static_cast<int>(::getpid());
}

}  // namespace platform
