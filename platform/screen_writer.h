// The bytes that bring a terminal from the screen it shows to the next one: the
// cells that changed, each run after the cheapest cursor movement (a carriage
// return, a line feed, a few cells sent again or a cursor address), attributes
// only where they change, and a band of rows that moved up (a print region that
// scrolled, its last row perhaps still being written) scrolled on the terminal
// instead of drawn again. The terminal's own strings (from its terminfo
// description) are given; the writer knows nothing of ncurses, so that it can be
// tested on its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace platform {

struct TerminalStrings {
  // The cursor to (row, col), both from 0; empty when the terminal has no cup.
  std::function<std::string(int, int)> moveTo;
  // The scroll region rows top..bottom, from 0; empty when the terminal has none.
  // Setting it puts the cursor at the top left.
  std::function<std::string(int, int)> scrollRegion;
  std::string scrollUp;        // one row up at the bottom of the region ("ind")
  bool canScroll = false;      // the terminal has both a scroll region and ind
  std::string clearScreen;     // blank screen in normal colours
  std::string carriageReturn;  // to column 0 of the cursor's row ("cr"); may be empty
  std::string cursorDown;      // one row down, scrolling at the region's bottom ("cud1")
  std::string bell;            // the terminal's bell ("bel")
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
  // Appends the bell. It goes with the screen's bytes, in their order, and
  // leaves the attributes as the writer knows them.
  void bell(const TerminalStrings& t, std::string* out) const;
  // Appends what gives the terminal back its whole window as the scroll region,
  // for output that is not the writer's (ncurses' own, the shell's after the end).
  void release(const TerminalStrings& t, std::string* out);

 private:
  void scrollLike(const TerminalStrings& t, const ScreenImage& cells, std::string* out);
  void setRegion(const TerminalStrings& t, int top, int bottom, std::string* out);
  void moveTo(const TerminalStrings& t, int row, int col, std::string* out);
  // Draws the cells of want (a row of the model) that differ from terminal row
  // row as the writer knows it, and takes them into that knowledge.
  void drawRow(const TerminalStrings& t, const ScreenCell* want, int row, std::string* out);

  bool valid_ = false;
  ScreenImage shown_{};
  int attr_ = -1;  // current attribute byte; -1 unknown
  int row_ = -1;   // cursor; -1 unknown
  int col_ = -1;
  // The terminal's scroll region; -1 unknown.
  int regionTop_ = -1;
  int regionBottom_ = -1;
};

}  // namespace platform
