// The host side of the vx3sim program: the pseudo-terminal that stands in for the
// instrument's serial port, the Unix socket of its control channel, the wait on
// both, the clock, and the stop signals. The slave end is set raw, 19200 8N1, and
// kept open by vx3sim itself, so that the master never sees a hangup while the
// program on the other end closes and reopens the port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PtyDevice {
  int master = -1;
  int slaveHold = -1;  // our own descriptor of the slave
  std::string slavePath;
};

// Opens a new pseudo-terminal. On failure fills err.
[[nodiscard]] bool openPty(PtyDevice* pty, std::string* err);
// Closes both ends; harmless when closed. The other end then reads an error.
void closePty(PtyDevice* pty);
// Appends what the host has written (possibly nothing) to bytes; never blocks.
[[nodiscard]] bool ptyRead(PtyDevice& pty, std::string* bytes, std::string* err);
// Writes all of bytes (waiting while the line is full).
[[nodiscard]] bool ptyWrite(PtyDevice& pty, std::string_view bytes, std::string* err);

// Makes linkPath a symbolic link to target, replacing an earlier link (but not a
// file or directory of that name) in one step.
[[nodiscard]] bool placeLink(const std::string& linkPath, const std::string& target,
                             std::string* err);
// Removes a file or link; harmless when it is missing.
void removePath(const std::string& path);
// Writes text to a new file at path.
[[nodiscard]] bool writeFile(const std::string& path, std::string_view text, std::string* err);

struct ControlClient {
  int fd = -1;
  std::string pending;  // bytes of an unfinished line
  bool hungUp = false;  // closed by the next takeControlLines
};

struct ControlSocket {
  int listenFd = -1;
  std::string path;
  std::vector<ControlClient> clients;
};

struct ControlLine {
  int fd = -1;  // the client to answer
  std::string text;
};

// Listens on a Unix socket at path (a stale socket there is replaced).
[[nodiscard]] bool openControl(ControlSocket* control, const std::string& path, std::string* err);
// Closes every connection and removes the socket file.
void closeControl(ControlSocket* control);
// Accepts new clients and returns the complete lines that have arrived.
std::vector<ControlLine> takeControlLines(ControlSocket& control);
// Sends one answer line (a line feed is added).
void answerControl(ControlSocket& control, int fd, std::string_view line);

// The client side: sends one line to the control socket at path and reads the
// one-line answer (without its line feed), waiting up to timeoutSeconds.
[[nodiscard]] bool sendControlLine(const std::string& path, std::string_view line,
                                   double timeoutSeconds, std::string* answer, std::string* err);

// Blocks until the pty or the control socket has input, timeoutSeconds have
// passed (negative: no limit) or a stop signal came.
void waitForHostInput(const PtyDevice& pty, const ControlSocket& control, double timeoutSeconds);

// Whether a line (or the end) is waiting on standard input, waiting up to
// timeoutSeconds; a stop signal ends the wait early.
bool standardInputReady(double timeoutSeconds);

// Seconds from a fixed point, never going back.
double monotonicSeconds();

// SIGTERM and SIGINT (and SIGHUP) set a flag instead of ending the program.
void catchStopSignals();
bool stopSignalled();

int processId();

}  // namespace platform
