// The user's terminal, through ncurses (wide-character build) for the keys and
// the terminal's description. The program's 80 x 25 screen model is drawn by a
// ScreenWriter, which sends only the difference; colours are the PC's by number,
// characters the code-page-437 glyphs.
// The program draws on the terminal's normal screen, not the alternate one, so
// that what it leaves on the screen stays there after it ends. Keys are read raw
// (no echo, no signal keys, no flow control) and decoded with keypad mode.
#pragma once

#include <termios.h>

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
  // The descriptor the screen is written through, and whether bytes of an update
  // wait for the terminal to take them: the wait looks for room on it then.
  int outputFd() const { return outputFd_; }
  bool outputPending() const { return !pending_.empty(); }
  // Writes what the terminal takes of the waiting bytes without blocking; once
  // all are out, the latest picture presented meanwhile is drawn.
  void flushOutput();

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
  // Writes out to the terminal, or as much as it takes now, keeping the rest.
  void send(const std::string& out);
  // Writes the waiting bytes, waiting for the terminal as long as it takes some
  // at least every kFlushStallMs; false when it did not (the rest is dropped
  // and the writer starts afresh).
  bool flushBlocking();
  // The waiting bytes, then the latest picture if it is behind; false when the
  // terminal was given up.
  bool finishOutput();

  screen* screen_ = nullptr;
  _win_st* input_ = nullptr;  // the pad the keys are read through
  int inputFd_ = -1;
  // The terminal's modes before the program (put back at the end).
  termios shellMode_{};
  // Opened on the terminal's device with O_NONBLOCK, so that a terminal that
  // takes no output (stopped, a slow link) never holds up the program; ncurses'
  // own descriptor and the shell's mode stay as they are. stdout when the device
  // cannot be opened (then the writes block as before).
  int outputFd_ = -1;
  bool ownOutputFd_ = false;
  // The part of the last update the terminal has not taken yet; the writer's
  // idea of the screen counts it as shown. At most one update and a bell: the
  // screen model is the only backlog.
  std::string pending_;
  // A picture was presented while bytes were waiting (whole: after a resize).
  bool behind_ = false;
  bool behindWhole_ = false;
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
