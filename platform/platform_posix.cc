#include "platform/platform_posix.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>

#include "platform/clock_posix.h"
#include "platform/printer_posix.h"
#include "platform/serial_posix.h"
#include "platform/signals_posix.h"
#include "platform/terminal_posix.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

class PosixPlatform;
PosixPlatform* gInstance = nullptr;

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() = default;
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
    if (keys_.empty() && readable(terminal_.inputFd())) {
      terminal_.readKeys(&keys_);
    }
    if (keys_.empty()) {
      return false;
    }
    *key = keys_.front();
    keys_.pop_front();
    return true;
  }

  float secondsSinceMidnight() override { return dayClockSeconds(clock_.secondsSinceMidnight()); }
  std::string dateText() override { return clock_.dateText(); }
  std::string timeText() override { return clock_.timeText(); }

  void waitForInput(float timeoutSeconds) override;

  bool openSerial(int port, std::string* err) override {
    serial_.close();
    serialHungUp_ = false;
    std::string device;
    if (!serialDevicePath(port, &device, err)) {
      return false;
    }
    return serial_.open(device, "COM" + std::to_string(port), err);
  }
  void closeSerial() override { serial_.close(); }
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
  // program here, a window change repaints or waits for a larger window.
  void handleSignals();
  // Blocks while the window is smaller than 80 x 25; keys typed meanwhile are
  // typed blind and dropped.
  void awaitLargeEnoughWindow();
  [[noreturn]] void terminate(int sig);

  PosixTerminal terminal_;
  PosixClock clock_;
  SerialPort serial_;
  PosixPrinter printer_;
  std::deque<int> keys_;
  // The device hung up: it stays out of poll() (which would report it at once,
  // forever) until the port is opened again; reads report the failure.
  bool serialHungUp_ = false;
};

void PosixPlatform::handleSignals() {
  if (int sig = pendingTerminationSignal(); sig != 0) {
    terminate(sig);
  }
  if (takeWindowResize()) {
    terminal_.resized();
  }
  if (terminal_.tooSmall()) {
    awaitLargeEnoughWindow();
  }
}

void PosixPlatform::awaitLargeEnoughWindow() {
  while (terminal_.tooSmall()) {
    pollfd fds[2] = {{.fd = signalWakeFd(), .events = POLLIN, .revents = 0},
                     {.fd = terminal_.inputFd(), .events = POLLIN, .revents = 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      return;
    }
    drainSignalWake();
    if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
      terminate(SIGHUP);
    }
    // Dropped before the repaint: what comes after it is typed on a visible screen.
    terminal_.discardKeys();
    if (int sig = pendingTerminationSignal(); sig != 0) {
      terminate(sig);
    }
    if (takeWindowResize()) {
      terminal_.resized();
    }
  }
}

void PosixPlatform::terminate(int sig) {
  shutdownPosixPlatform();
  // End the way the signal would have ended the program without the backend.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  std::_Exit(128 + sig);
}

void PosixPlatform::waitForInput(float timeoutSeconds) {
  std::optional<SteadyClock::time_point> deadline;
  if (timeoutSeconds >= 0) {
    deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                        std::chrono::duration<double>(timeoutSeconds));
  }
  for (;;) {
    handleSignals();
    // ncurses may hold decoded keys already (the rest of a sequence that turned
    // out not to be one), so its buffer is emptied before poll() is asked.
    terminal_.readKeys(&keys_);
    if (!keys_.empty()) {
      return;
    }
    bool pollSerial = serial_.isOpen() && !serialHungUp_;
    // Bytes that came since the last look end the wait. They move to the port's
    // buffer, so bytes the program leaves unread (while it waits for a key, say)
    // do not make every later poll() return at once.
    if (pollSerial && serial_.takeArrived()) {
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
    int timeoutMs = -1;
    if (wake) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - SteadyClock::now());
      timeoutMs = static_cast<int>(
          std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 24 * 3600 * 1000));
    }
    pollfd fds[3] = {{.fd = terminal_.inputFd(), .events = POLLIN, .revents = 0},
                     {.fd = signalWakeFd(), .events = POLLIN, .revents = 0},
                     {.fd = pollSerial ? serial_.fd() : -1, .events = POLLIN, .revents = 0}};
    int ready = ::poll(fds, 3, timeoutMs);
    if (ready < 0 && errno != EINTR) {
      return;
    }
    // EINTR: a signal came; the loop takes it from the top like any other wake-up.
    drainSignalWake();
    printer_.endIdleJob();
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // The terminal is gone; SIGHUP may not follow (a closed pipe, a dead ssh).
      terminate(SIGHUP);
    }
    if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      serialHungUp_ = true;
      return;
    }
    if ((fds[2].revents & POLLIN) != 0) {
      return;
    }
    if (deadline && SteadyClock::now() >= *deadline) {
      // Keys that arrived with the deadline still count.
      terminal_.readKeys(&keys_);
      return;
    }
  }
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
