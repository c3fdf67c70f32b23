// The control channel of the vx3sim program: a Unix socket that takes one command
// a line and answers each with one line, and its client side.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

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
// Accepts new clients and returns the complete lines that have arrived. A client
// whose descriptor cannot be made non-blocking is turned away.
std::vector<ControlLine> takeControlLines(ControlSocket& control);
// Sends one answer line (a line feed is added).
void answerControl(ControlSocket& control, int fd, std::string_view line);

// The client side: sends one line to the control socket at path and reads the
// one-line answer (without its line feed), waiting up to timeoutSeconds.
[[nodiscard]] bool sendControlLine(const std::string& path, std::string_view line,
                                   double timeoutSeconds, std::string* answer, std::string* err);

// The console client's wait: whether a line (or the end) is waiting on standard
// input, waiting up to timeoutSeconds; a stop signal ends the wait early.
bool standardInputReady(double timeoutSeconds);
// The size of the terminal on standard output (the console client's window);
// false when it is no terminal.
bool standardOutputSize(int* rows, int* cols);

}  // namespace platform
