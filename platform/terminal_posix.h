// The user's terminal, through ncurses (wide-character build) for the keys and
// the terminal's description. The program's 80 x 25 screen model is drawn by a
// ScreenWriter, which sends only the difference; colours are the PC's by number,
// characters the code-page-437 glyphs.
// The program draws on the terminal's normal screen, not the alternate one, so
// that what it leaves on the screen stays there after it ends. Keys are read raw
// (no echo, no signal keys, no flow control) and decoded with keypad mode.
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_writer.h"
#include "platform/utf8_input.h"
#include "platform/window.h"

struct screen;
struct _win_st;

namespace platform {

class PosixTerminal {
 public:
  PosixTerminal() = default;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;
  ~PosixTerminal() { close(); }

  // Takes over the terminal of stdin and stdout; false with err when either is
  // not a terminal or the terminal type is unknown.
  [[nodiscard]] bool open(std::string* err);
  // Restores the terminal's modes, cursor and colours, leaving the last screen in
  // place with the cursor on the line below it. Harmless when not open.
  void close();
  bool isOpen() const { return screen_ != nullptr; }
  // The descriptor the keys arrive on.
  int inputFd() const { return inputFd_; }

  // Copies the cells that differ from what is shown, places the cursor, updates.
  void present(const ScreenImage& cells, int cursorRow, int cursorCol);
  void ringBell();
  // Moves every key ncurses has decoded to keys, in platform key codes.
  void readKeys(std::deque<int>* keys);
  // Discards keys typed so far.
  void discardKeys();

  // The window's size after a change of it (ncurses takes it too); false when
  // the terminal is not open.
  [[nodiscard]] bool takeNewSize(int* rows, int* cols);
  // The window logic with the events of the backend: a change of the size taken,
  // and the wait while the window is too small.
  void keepWindowFitting(const WindowEvents& events) {
    platform::keepWindowFitting(window_, drawing_, events);
  }
  // True while the window is smaller than 80 x 25.
  bool tooSmall() const { return window_.tooSmall; }

 private:
  // The terminal's strings for the screen writer, from its terminfo entry.
  void buildStrings();
  void showTooSmall(const std::string& line);
  // The whole window as the scroll region again, before output that is not the
  // writer's.
  void releaseRegion();
  void drawPicture(bool whole);

  screen* screen_ = nullptr;
  _win_st* input_ = nullptr;  // the pad the keys are read through
  int inputFd_ = -1;
  int outputFd_ = -1;
  bool utf8_ = false;
  bool colours_ = false;
  bool sixteenColours_ = false;
  WindowState window_;  // its size and the last screen presented
  WindowDrawing drawing_{[this](const std::string& line) { showTooSmall(line); },
                         [this](bool whole) { drawPicture(whole); }};
  // The screen model is drawn by the writer, straight to the terminal, one write
  // per update; ncurses reads the keys and knows the terminal.
  ScreenWriter writer_;
  TerminalStrings strings_;
  std::vector<std::string> cursorMoves_;  // cup of every cell, row by row
  std::string update_;                    // the bytes of an update, its room kept for the next
  // csr of each scroll region used so far, by its top and bottom row.
  std::map<std::pair<int, int>, std::string> scrollRegions_;
  Utf8Input utf8Input_{};  // a typed character whose bytes have not all come
};

}  // namespace platform
