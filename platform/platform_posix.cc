#include "platform/platform_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <thread>

#include "platform/clock_posix.h"
#include "platform/printer_posix.h"
#include "platform/serial_posix.h"
#include "platform/signals_posix.h"
#include "platform/terminal_posix.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a console operation looks at the keyboard (a wait always looks).
// A 60 Hz frame: no typist notices it, and a pass of a stream every 1.5 ms does
// not cost a look of its own.
constexpr std::chrono::microseconds kKeyLookInterval{16000};
// A wait that leaves the serial port out and is at most this long is a plain
// sleep: a stream gathering in the port for a moment (see waitLeavingSerial).
constexpr double kShortPauseSeconds = 0.005;

// The pause between two looks when poll() itself fails.
constexpr std::chrono::milliseconds kFailedPollPause{20};

void pauseAfterFailedPoll(std::optional<SteadyClock::time_point> deadline);

// The steady clock to the last tick (a few ms), for the keyboard's look interval:
// asked at every console operation, so it is the cheap reading.
SteadyClock::time_point coarseNow() {
  timespec ts{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) {
    return SteadyClock::now();
  }
  return SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

class PosixPlatform;
PosixPlatform* gInstance = nullptr;

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() = default;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  ~PosixPlatform() override { shutdown(); }

  bool start(std::string* err) {
    if (!installSignalHandlers(err)) {
      removeSignalHandlers();
      return false;
    }
    if (!terminal_.open(err)) {
      removeSignalHandlers();
      return false;
    }
    return true;
  }

  void shutdown() {
    if (gInstance != this) {
      return;
    }
    printer_.finish();
    closeWatch();
    serial_.close();
    terminal_.close();
    removeSignalHandlers();
    gInstance = nullptr;
  }

  void present(const ScreenImage& cells, int cursorRow, int cursorCol) override {
    handleSignals();
    terminal_.present(cells, cursorRow, cursorCol);
  }

  void ringBell() override { terminal_.ringBell(); }

  bool pollKey(int* key) override {
    handleSignals();
    // Every console operation asks; the keyboard itself is looked at once in a
    // while, so that printing a long text costs no system call per character. A
    // key is still taken at the next step boundary after that look, well within
    // the clock tick that is the resolution of every wait, and every wait looks
    // at once.
    if (keys_.empty()) {
      const SteadyClock::time_point now = coarseNow();
      if (now - lastKeyLook_ >= kKeyLookInterval) {
        lastKeyLook_ = now;
        if (readable(terminal_.inputFd())) {
          terminal_.readKeys(&keys_);
        }
      }
    }
    if (keys_.empty()) {
      return false;
    }
    *key = keys_.front();
    keys_.pop_front();
    return true;
  }

  float secondsSinceMidnight() override { return dayClockSeconds(clock_.secondsSinceMidnight()); }
  double steadySeconds() override {
    return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
  }
  bool syncsOnAThread() const override { return true; }
  std::string dateText() override { return clock_.dateText(); }
  std::string timeText() override { return clock_.timeText(); }

  void waitForInput(float timeoutSeconds) override { wait(timeoutSeconds, true); }
  void waitLeavingSerial(float timeoutSeconds) override;

  bool openSerial(int port, std::string* err) override {
    serial_.close();
    serialHungUp_ = false;
    std::string device;
    const bool known = port == 1 || port == 2;
    bool named = false;
    if (!serialDevicePath(port, &device, err, known && openedByName_[port], &named) ||
        !serial_.open(device, "COM" + std::to_string(port), err)) {
      return false;
    }
    if (known) {
      openedByName_[port] = named;
    }
    return true;
  }
  void closeSerial() override { serial_.close(); }
  void watchSerialName(int port) override;
  bool serialWrite(std::string_view bytes, std::string* err) override {
    return serial_.write(bytes, err);
  }
  bool serialBytesWaiting(int* count, std::string* err) override {
    return serial_.bytesWaiting(count, err);
  }
  bool serialRead(std::string* bytes, std::size_t maxBytes, std::string* err) override {
    bytes->clear();
    return serial_.read(bytes, maxBytes, err);
  }

  bool printLine(std::string_view line, std::string* err) override {
    return printer_.printLine(line, err);
  }

 private:
  static bool readable(int fd) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // Acts on the signals noted since the last call: a termination signal ends the
  // program here, a window change repaints or waits for a larger window (keys
  // typed while it is too small are typed blind and dropped).
  void handleSignals();
  // Blocks until a signal or a key comes (the terminal's hangup ends the program).
  bool awaitWindowEvent();
  void actOnTermination();
  [[noreturn]] void terminate(int sig);

  // Ends the watch of watchSerialName.
  void closeWatch();

  // The waits: until a key, a serial byte (when serialToo), a change of the
  // watched name or the timeout.
  void wait(float timeoutSeconds, bool serialToo);

  PosixTerminal terminal_;
  const WindowEvents windowEvents_{[this] { return awaitWindowEvent(); },
                                   [this] { terminal_.discardKeys(); },
                                   [this] { actOnTermination(); },
                                   [this](int* rows, int* cols) {
                                     return takeWindowResize() && terminal_.takeNewSize(rows, cols);
                                   }};
  PosixClock clock_;
  SerialPort serial_;
  PosixPrinter printer_;
  std::deque<int> keys_;
  SteadyClock::time_point lastKeyLook_{};
  // Per port: its last open went through a COMn entry of the current directory,
  // so that a reopen finds that device again or none.
  bool openedByName_[3] = {false, false, false};
  // inotify on the directories of the serial device's name; -1 when not watching.
  int watchFd_ = -1;
  // The device hung up: it stays out of poll() (which would report it at once,
  // forever) until the port is opened again; reads report the failure.
  bool serialHungUp_ = false;
};

void PosixPlatform::handleSignals() {
  actOnTermination();
  terminal_.keepWindowFitting(windowEvents_);
}

bool PosixPlatform::awaitWindowEvent() {
  pollfd fds[2] = {{.fd = signalWakeFd(), .events = POLLIN, .revents = 0},
                   {.fd = terminal_.inputFd(), .events = POLLIN, .revents = 0}};
  if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
    return false;
  }
  drainSignalWake();
  if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
    terminate(SIGHUP);
  }
  return true;
}

void PosixPlatform::actOnTermination() {
  if (int sig = pendingTerminationSignal(); sig != 0) {
    terminate(sig);
  }
}

void PosixPlatform::terminate(int sig) {
  shutdownPosixPlatform();
  // End the way the signal would have ended the program without the backend.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  std::_Exit(128 + sig);
}

void PosixPlatform::watchSerialName(int port) {
  closeWatch();
  if (port != 1 && port != 2) {
    return;
  }
  watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd_ < 0) {
    // Without the watch the program's own retries still find the device.
    return;
  }
  constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE;
  // The COMn link or file in the current directory, and every directory on the
  // way to the device that exists now (a by-id directory comes and goes with the
  // last adapter, so its parents are watched too).
  ::inotify_add_watch(watchFd_, ".", kMask);
  std::string device;
  std::string err;
  if (serialDevicePath(port, &device, &err)) {
    for (std::size_t slash = device.rfind('/'); slash != std::string::npos && slash > 0;
         slash = device.rfind('/', slash - 1)) {
      ::inotify_add_watch(watchFd_, device.substr(0, slash).c_str(), kMask);
    }
  }
}

void PosixPlatform::closeWatch() {
  if (watchFd_ >= 0) {
    ::close(watchFd_);
    watchFd_ = -1;
  }
}

void PosixPlatform::wait(float timeoutSeconds, bool serialToo) {
  std::optional<SteadyClock::time_point> deadline;
  if (timeoutSeconds >= 0) {
    deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                        std::chrono::duration<double>(timeoutSeconds));
  }
  // ncurses holds no key between calls (readKeys takes all it has), so the
  // keyboard is read when poll() says something came, not before.
  bool keysCame = false;
  for (;;) {
    handleSignals();
    if (keysCame) {
      terminal_.readKeys(&keys_);
      lastKeyLook_ = coarseNow();
    }
    if (!keys_.empty()) {
      return;
    }
    bool pollSerial = serialToo && serial_.isOpen() && !serialHungUp_;
    // Bytes that came since the last look end the wait. They move to the port's
    // buffer, so bytes the program leaves unread (while it waits for a key, say)
    // do not make every later poll() return at once.
    if (pollSerial && serial_.mayHoldUnseenBytes() && serial_.takeArrived()) {
      return;
    }
    // The program leaves a full buffer unread: more bytes wait in the device, and
    // the wait is for something else.
    pollSerial = pollSerial && !serial_.takenFull();

    // Sleep until the nearest of the caller's deadline and the end of a print job.
    std::optional<SteadyClock::time_point> wake = deadline;
    if (auto job = printer_.jobDeadline(); job && (!wake || *job < *wake)) {
      wake = job;
    }
    // To the microsecond: a wait of 1.5 ms is not one of 2 ms.
    timespec limit{};
    const timespec* timeout = nullptr;
    if (wake) {
      const auto left = std::clamp<SteadyClock::duration>(
          *wake - SteadyClock::now(), SteadyClock::duration::zero(), std::chrono::hours(24));
      const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
      limit.tv_sec = static_cast<time_t>(whole.count());
      limit.tv_nsec = static_cast<long>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(left - whole).count());
      timeout = &limit;
    }
    // A screen update the terminal has not all taken is finished as soon as it
    // takes output again, even while nothing else happens.
    const bool screenBehind = terminal_.outputPending();
    pollfd fds[5] = {
        {.fd = terminal_.inputFd(), .events = POLLIN, .revents = 0},
        {.fd = signalWakeFd(), .events = POLLIN, .revents = 0},
        {.fd = pollSerial ? serial_.fd() : -1, .events = POLLIN, .revents = 0},
        {.fd = watchFd_, .events = POLLIN, .revents = 0},
        {.fd = screenBehind ? terminal_.outputFd() : -1, .events = POLLOUT, .revents = 0}};
    int ready = ::ppoll(fds, 5, timeout, nullptr);
    if (ready < 0 && errno != EINTR) {
      // Nothing can be watched (no memory for the poll, say). The wait goes on by
      // short pauses, reading the keys without poll's word, and hands a wait on
      // the line back to its caller, so that neither loop spins.
      pauseAfterFailedPoll(deadline);
      if (pollSerial || (deadline && SteadyClock::now() >= *deadline)) {
        return;
      }
      keysCame = true;
      continue;
    }
    // EINTR: a signal came; the loop takes it from the top like any other wake-up.
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
      drainSignalWake();
    }
    printer_.endIdleJob();
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // The terminal is gone; SIGHUP may not follow (a closed pipe, a dead ssh).
      terminate(SIGHUP);
    }
    if ((fds[4].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      terminal_.flushOutput();
    }
    keysCame = (fds[0].revents & POLLIN) != 0;
    // poll() has just looked at the keyboard too.
    lastKeyLook_ = coarseNow();
    if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      serialHungUp_ = true;
      return;
    }
    if ((fds[2].revents & POLLIN) != 0) {
      serial_.noteArrival();
      if (keysCame) {
        terminal_.readKeys(&keys_);
        lastKeyLook_ = coarseNow();
      }
      return;
    }
    if ((fds[3].revents & POLLIN) != 0) {
      // The device's name may lead to a device again: the program tries it.
      char events[4096];
      while (::read(watchFd_, events, sizeof events) > 0) {
      }
      return;
    }
    if (deadline && SteadyClock::now() >= *deadline) {
      // Keys that arrived with the deadline still count.
      if (keysCame) {
        terminal_.readKeys(&keys_);
        lastKeyLook_ = coarseNow();
      }
      return;
    }
  }
}

void PosixPlatform::waitLeavingSerial(float timeoutSeconds) {
  // A stream gathers in the port for a moment between two reads: a plain sleep
  // then, which costs a fraction of a poll of the terminal, the port's name and
  // the signals. Keys wait in the terminal for the next look, at most a few
  // milliseconds; a signal ends the sleep at once. Anything else that wants
  // watching (a screen update the terminal has not taken, a print job, a
  // device name) takes the whole wait.
  if (timeoutSeconds < 0 || static_cast<double>(timeoutSeconds) > kShortPauseSeconds ||
      !keys_.empty() || terminal_.outputPending() || watchFd_ >= 0 || printer_.jobDeadline()) {
    wait(timeoutSeconds, false);
    return;
  }
  handleSignals();
  const auto pause = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(timeoutSeconds));
  timespec ts{.tv_sec = 0, .tv_nsec = static_cast<long>(pause.count())};
  // EINTR: a signal came, taken below like any other.
  (void)::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
  handleSignals();
}

void pauseAfterFailedPoll(std::optional<SteadyClock::time_point> deadline) {
  SteadyClock::duration pause = kFailedPollPause;
  if (deadline) {
    pause = std::clamp<SteadyClock::duration>(*deadline - SteadyClock::now(),
                                              SteadyClock::duration::zero(), pause);
  }
  std::this_thread::sleep_for(pause);
}

void shutdownAtExit() {
  shutdownPosixPlatform();
}

}  // namespace

std::unique_ptr<Platform> makePosixPlatform(std::string* err) {
  if (gInstance != nullptr) {
    *err = "The terminal is already in use by this program";
    return nullptr;
  }
  auto platform = std::make_unique<PosixPlatform>();
  gInstance = platform.get();
  if (!platform->start(err)) {
    gInstance = nullptr;
    return nullptr;
  }
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(shutdownAtExit);
    atExitRegistered = true;
  }
  // A file growing past the size limit gives EFBIG (and the rollback of the
  // durable writes) instead of killing the program with the data half written.
  ::signal(SIGXFSZ, SIG_IGN);
  return platform;
}

void shutdownPosixPlatform() {
  if (gInstance != nullptr) {
    gInstance->shutdown();
  }
}

}  // namespace platform
