// What the description of the user's terminal type says it can do.
#pragma once

namespace platform {

enum class TerminalKind {
  kUnknown,           // no description of the type (TERM unset or unheard of)
  kNoCursorMovement,  // cannot place the cursor (TERM=dumb, a printing terminal)
  kScreen,            // a screen the program can draw on
};

// The kind of the terminal on fd by its TERM. Sends nothing to the terminal.
TerminalKind terminalKind(int fd);

}  // namespace platform
