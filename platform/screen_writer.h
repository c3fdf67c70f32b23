// The bytes that bring a terminal from the screen it shows to the next one: the
// cells that changed, each run after one cursor movement, attributes only where
// they change, and a band of rows that moved up (a print region that scrolled)
// scrolled on the terminal instead of drawn again. The terminal's own strings
// (from its terminfo description) are given; the writer knows nothing of
// ncurses, so that it can be tested on its own.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace platform {

struct TerminalStrings {
  // The cursor to (row, col), both from 0; empty when the terminal has no cup.
  std::function<std::string(int, int)> moveTo;
  // The scroll region rows top..bottom, from 0; empty when the terminal has none.
  std::function<std::string(int, int)> scrollRegion;
  std::string scrollUp;     // one row up at the bottom of the region ("ind")
  bool canScroll = false;   // the terminal has both a scroll region and ind
  std::string clearScreen;  // blank screen in normal colours
  // All attributes for a PC colour byte, from normal ones; normal text first.
  std::array<std::string, 256> attributes;
  // What the terminal shows for a code-page-437 code.
  std::array<std::string, 256> glyphs;
  int rows = kScreenRows;  // of the terminal's window
};

class ScreenWriter {
 public:
  // Nothing is known of the terminal: the next update clears it and draws all.
  void invalidate() { valid_ = false; }
  // Appends to out what makes the terminal show cells with the cursor at (row,
  // col), both from 0.
  void update(const TerminalStrings& t, const ScreenImage& cells, int row, int col,
              std::string* out);

 private:
  void scrollLike(const TerminalStrings& t, const ScreenImage& cells, std::string* out);
  void moveTo(const TerminalStrings& t, int row, int col, std::string* out);

  bool valid_ = false;
  ScreenImage shown_{};
  int attr_ = -1;  // current attribute byte; -1 unknown
  int row_ = -1;   // cursor; -1 unknown
  int col_ = -1;
};

}  // namespace platform
