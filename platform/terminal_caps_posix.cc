// The terminal description alone, apart from the screen: <term.h> defines a
// macro for every capability name, which the terminal code must not meet.
#include "platform/terminal_caps_posix.h"

#include <curses.h>
#include <term.h>

namespace platform {

TerminalKind terminalKind(int fd) {
  int setupError = 0;
  if (setupterm(nullptr, fd, &setupError) != OK) {
    return TerminalKind::kUnknown;
  }
  const char* move = tigetstr("cup");
  const bool places = move != nullptr && move != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return places ? TerminalKind::kScreen : TerminalKind::kNoCursorMovement;
}

}  // namespace platform
