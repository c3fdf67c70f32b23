// Signals of the real backend. The handlers of the termination signals (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT) and of SIGWINCH only note the signal and wake the
// backend's poll() through a pipe; the backend acts on them at its next call, where
// no file write or screen update is half done. A second termination signal, and
// the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), restore the terminal
// in the handler itself (tcsetattr and a prepared reset string, both safe there)
// before the process ends the way it would have without the backend.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstddef>
#include <string>

namespace platform {

// Installs the handlers and the wake-up pipe; false with err on failure.
[[nodiscard]] bool installSignalHandlers(std::string* err);
// Puts the previous handlers back and closes the pipe.
void removeSignalHandlers();
// The read end of the wake-up pipe, to poll with the other descriptors.
int signalWakeFd();
// Empties the wake-up pipe.
void drainSignalWake();
// The first termination signal that arrived, or 0.
int pendingTerminationSignal();
// True once after each change of the window size.
bool takeWindowResize();

// What the handlers write to restore the terminal in an emergency: the mode to
// set on fd and the bytes that reset colours, cursor and keypad.
void armEmergencyReset(int fd, const termios& mode, const std::string& resetBytes);
void disarmEmergencyReset();

// The stop signals of the simulator, which runs without the terminal backend:
// SIGTERM, SIGINT and SIGHUP set a flag instead of ending the program, and are held
// back except inside pollUntilStopSignal, so that none comes between a look at the
// flag and the wait. SIGPIPE is ignored. False with err when the system refuses.
[[nodiscard]] bool catchStopSignals(std::string* err);
bool stopSignalled();
// poll on fds for up to timeoutSeconds (negative: no limit, capped at an hour);
// returns at once after a stop signal. poll's result (0 when it timed out, below 0
// after a signal or a failure).
int pollUntilStopSignal(pollfd* fds, std::size_t count, double timeoutSeconds);

int processId();

}  // namespace platform
