// The instrument's side of the vx3sim program: the pseudo-terminal that stands in
// for the serial port, the COM link that names it, and the wait on it and the
// control channel. The slave end is set raw, 19200 8N1, and kept open by vx3sim
// itself, so that the master never sees a hangup while the program on the other
// end closes and reopens the port.
#pragma once

#include <string>
#include <string_view>

#include "platform/control.h"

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

// Blocks until the pty or the control socket has input, timeoutSeconds have
// passed (negative: no limit) or a stop signal came (see catchStopSignals).
void waitForHostInput(const PtyDevice& pty, const ControlSocket& control, double timeoutSeconds);

}  // namespace platform
