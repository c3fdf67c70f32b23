#include "platform/terminal_posix.h"

// The wide-character interface of ncurses (cchar_t, wget_wch).
#define NCURSES_WIDECHAR 1

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/cp437.h"
#include "platform/key_names.h"
#include "platform/keys.h"
#include "platform/signals_posix.h"

namespace platform {
namespace {

// A lone Esc is told from the start of a key sequence by this wait.
constexpr int kEscapeDelayMs = 25;

// PC colour numbers 0..7 (black, blue, green, cyan, red, magenta, brown, grey)
// in the terminal's ANSI order, which swaps blue and red.
constexpr short kAnsiOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The colour pair of a PC foreground and background. Grey on black, the normal
// text, is pair 0, the terminal's default pair set by assume_default_colors.
short pairOf(int fg, int bg) {
  return static_cast<short>((fg ^ 7) * 8 + bg);
}

// Codes that move the PC's cursor rather than draw; a cell never shows them.
bool isLineControl(std::uint8_t code) {
  return code >= 7 && code <= 13;
}

std::string capability(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) {
    return {};
  }
  return text;
}

// The terminal's sequence that moves the cursor to (row, col), both from 0.
std::string cursorTo(int row, int col) {
  std::string cup = capability("cup");
  if (cup.empty()) {
    return {};
  }
  const char* moved = tiparm(cup.c_str(), row, col);
  return moved != nullptr ? moved : "";
}

// Codes drawn, on a terminal without UTF-8, with a character of the terminal's
// line-drawing set, named by its VT100 letter (as ncurses' ACS_ names do).
struct LineDrawing {
  std::string_view codes;
  char letter;
};
constexpr LineDrawing kLineDrawing[] = {
    {"\x18", '-'},                      // arrows: up
    {"\x19", '.'},                      // down
    {"\x1a", '+'},                      // right
    {"\x1b", ','},                      // left
    {"\xb0\xb1\xb2", 'a'},              // shades
    {"\xb3\xba", 'x'},                  // vertical line
    {"\xc4\xcd", 'q'},                  // horizontal line
    {"\xb4\xb5\xb6\xb9", 'u'},          // tee pointing left
    {"\xc3\xc6\xc7\xcc", 't'},          // tee pointing right
    {"\xc1\xca\xcf\xd0", 'v'},          // tee pointing up
    {"\xc2\xcb\xd1\xd2", 'w'},          // tee pointing down
    {"\xc5\xce\xd7\xd8", 'n'},          // cross
    {"\xda\xc9\xd5\xd6", 'l'},          // corners: upper left
    {"\xbf\xb7\xb8\xbb", 'k'},          // upper right
    {"\xc0\xc8\xd3\xd4", 'm'},          // lower left
    {"\xd9\xbc\xbd\xbe", 'j'},          // lower right
    {"\xdb\xdc\xdd\xde\xdf\xfe", '0'},  // blocks
    {"\xf1", 'g'},                      // plus-minus
    {"\xf2", 'z'},                      // greater or equal
    {"\xf3", 'y'},                      // less or equal
    {"\xf8", 'f'},                      // degree
    {"\xf9\xfa", '~'},                  // bullets
    {"\x9c", '}'},                      // pound sign
    {"\xe3", '{'},                      // pi
};

// The glyph of a code on a terminal without UTF-8: ASCII as itself, line drawing
// and blocks through the terminal's line-drawing set, '?' for the rest.
chtype narrowGlyph(std::uint8_t code) {
  if (code >= 32 && code < 127) {
    return code;
  }
  for (const LineDrawing& d : kLineDrawing) {
    if (d.codes.find(static_cast<char>(code)) != std::string_view::npos) {
      return NCURSES_ACS(d.letter);
    }
  }
  return '?';
}

constexpr int kShiftTabScan = 15;
constexpr int kCtrl2Scan = 3;

// A decoded ncurses key as a platform key code; -1 for keys the programs do not use.
int keyOfCode(wint_t code) {
  if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(63))) {
    return keyOfTerminalFunctionKey(static_cast<int>(code - static_cast<wint_t>(KEY_F(0))));
  }
  switch (code) {
  case KEY_BTAB:
    return extendedKey(kShiftTabScan);
  case KEY_SR:
    return kKeyUp;
  case KEY_SF:
    return kKeyDown;
  case KEY_SLEFT:
    return kKeyLeft;
  case KEY_SRIGHT:
    return kKeyRight;
  case KEY_SHOME:
    return kKeyHome;
  case KEY_SEND:
    return kKeyEnd;
  case KEY_SPREVIOUS:
    return kKeyPageUp;
  case KEY_SNEXT:
    return kKeyPageDown;
  case KEY_SIC:
    return kKeyInsert;
  case KEY_SDC:
    return kKeyDelete;
  case KEY_ENTER:
    return kKeyEnter;
  case KEY_BACKSPACE:
    return kKeyBackspace;
  case KEY_UP:
    return kKeyUp;
  case KEY_DOWN:
    return kKeyDown;
  case KEY_LEFT:
    return kKeyLeft;
  case KEY_RIGHT:
    return kKeyRight;
  case KEY_HOME:
  case KEY_A1:
    return kKeyHome;
  case KEY_END:
  case KEY_C1:
    return kKeyEnd;
  case KEY_PPAGE:
  case KEY_A3:
    return kKeyPageUp;
  case KEY_NPAGE:
  case KEY_C3:
    return kKeyPageDown;
  case KEY_IC:
    return kKeyInsert;
  case KEY_DC:
    return kKeyDelete;
  default: {
    // Keys the terminal's description adds (Ctrl and Alt with the cursor keys).
    const char* name = keyname(static_cast<int>(code));
    return name != nullptr ? keyOfTerminalKeyName(name) : -1;
  }
  }
}

// A typed character as a platform key code: Enter as CR whether the terminal
// sends CR or LF, both Backspace codes as 8, other characters in code page 437.
int keyOfCharacter(wint_t ch) {
  if (ch == '\r' || ch == '\n') {
    return kKeyEnter;
  }
  if (ch == 127 || ch == 8) {
    return kKeyBackspace;
  }
  if (ch == 0) {
    // Ctrl+2 (Ctrl+@): on the PC character 0 and the scan code of the 2 key.
    return extendedKey(kCtrl2Scan);
  }
  if (ch < 32) {
    return static_cast<int>(ch);
  }
  return cp437FromUnicode(static_cast<char32_t>(ch));
}

bool sameRow(const ScreenImage& a, int rowA, const ScreenImage& b, int rowB) {
  static_assert(sizeof(ScreenCell) == 2, "cells compare as bytes");
  return std::memcmp(&a[static_cast<std::size_t>(rowA * kScreenCols)],
                     &b[static_cast<std::size_t>(rowB * kScreenCols)],
                     kScreenCols * sizeof(ScreenCell)) == 0;
}

// The rows of the image that show something: the last row with a visible
// character or a coloured background; 0 for a blank screen.
int usedRows(const ScreenImage& image) {
  for (int row = kScreenRows; row >= 1; --row) {
    for (int col = 0; col < kScreenCols; ++col) {
      const ScreenCell& cell = image[static_cast<std::size_t>((row - 1) * kScreenCols + col)];
      bool blank = cell.ch == ' ' || cell.ch == 0 || cell.ch == 255 || isLineControl(cell.ch);
      if (!blank || (cell.color & 0x70) != 0) {
        return row;
      }
    }
  }
  return 0;
}

}  // namespace

bool PosixTerminal::open(std::string* err) {
  if (screen_ != nullptr) {
    return true;
  }
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    *err = "The program needs a terminal: its input and output must not be redirected";
    return false;
  }
  inputFd_ = STDIN_FILENO;
  outputFd_ = STDOUT_FILENO;
  // Only the character set comes from the locale; numbers keep the C format.
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  termios original{};
  ::tcgetattr(inputFd_, &original);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    *err = std::string("Unknown terminal type ") + (term != nullptr ? term : "(TERM not set)");
    return false;
  }
  set_term(screen_);

  // ncurses switches to the alternate screen when it starts; switch straight back
  // and draw on the normal screen, which keeps the last picture after the end.
  // Leaving it restores the cursor of before; ncurses believes it at the top left.
  // ncurses sends its output after every cursor movement until the screen has
  // once come back from endwin; coming back now makes each update one write.
  refresh();
  endwin();
  refresh();

  std::string normalScreen = capability("rmcup");
  if (!normalScreen.empty()) {
    refresh();
    normalScreen += cursorTo(0, 0);
    [[maybe_unused]] ssize_t n = ::write(outputFd_, normalScreen.data(), normalScreen.size());
    clearok(curscr, TRUE);
  }

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // An update is drawn whole; ncurses would otherwise look at the keyboard on
  // every refresh (a system call each) and leave the update half done for a key.
  typeahead(-1);
  // A region that scrolls is scrolled on the terminal too, not drawn again.
  idlok(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  // raw() leaves the output flow control (IXOFF); neither kind is wanted, so that
  // Ctrl+S and Ctrl+Q are keys.
  termios mode{};
  if (::tcgetattr(inputFd_, &mode) == 0) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    ::tcsetattr(inputFd_, TCSANOW, &mode);
    def_prog_mode();
  }
  curs_set(1);

  if (has_colors()) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    sixteenColours_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    colours_ = COLOR_PAIRS >= 64;
    if (colours_) {
      for (int fg = 0; fg < (sixteenColours_ ? 16 : 8); ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
          short pair = pairOf(fg, bg);
          if (pair != 0) {
            short ansi = static_cast<short>(kAnsiOfPc[fg & 7] + (fg >= 8 ? 8 : 0));
            init_pair(pair, ansi, kAnsiOfPc[bg]);
          }
        }
      }
    }
  }

  // For a crash: the shell's terminal mode, then plain colours, a visible cursor,
  // the keypad's normal mode and the cursor on the line below the picture.
  armEmergencyReset(outputFd_, original,
                    capability("sgr0") + capability("op") + capability("cnorm") +
                        capability("rmkx") + cursorTo(kScreenRows - 1, 0) + "\r\n");

  tooSmall_ = LINES < kScreenRows || COLS < kScreenCols;
  if (tooSmall_) {
    showTooSmall();
  } else {
    repaint();
  }
  return true;
}

void PosixTerminal::close() {
  if (screen_ == nullptr) {
    return;
  }
  disarmEmergencyReset();
  endwin();
  // endwin leaves the cursor on the bottom row; put it on the line below the
  // picture, so the shell's prompt does not cover the last message.
  const int lines = LINES;
  const int used = tooSmall_ ? 1 : usedRows(image_);
  if (lines > 0) {
    std::fputs(cursorTo(std::min(used, lines - 1), 0).c_str(), stdout);
    if (used >= lines) {
      std::fputs("\n", stdout);
    }
  }
  std::fflush(stdout);
  delscreen(screen_);
  screen_ = nullptr;
}

void PosixTerminal::drawCell(int row, int col, ScreenCell cell) {
  const int fg = cell.color & 0x0F;
  const int bg = (cell.color >> 4) & 0x07;
  attr_t attr = A_NORMAL;
  short pair = 0;
  if (colours_) {
    pair = pairOf(sixteenColours_ ? fg : fg & 7, bg);
    if (!sixteenColours_ && fg >= 8) {
      attr |= A_BOLD;
    }
  } else {
    attr |= (fg >= 8 ? A_BOLD : A_NORMAL) | (bg != 0 ? A_REVERSE : A_NORMAL);
  }
  const std::uint8_t code = isLineControl(cell.ch) ? ' ' : cell.ch;
  if (utf8_) {
    char32_t glyph = code == 0 ? U' ' : cp437Glyph(code);
    wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
    cchar_t wide{};
    setcchar(&wide, text, attr, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &wide);
  } else {
    chtype glyph = code == 0 ? ' ' : narrowGlyph(code);
    mvwaddch(stdscr, row, col, glyph | attr | static_cast<chtype>(COLOR_PAIR(pair)));
  }
}

void PosixTerminal::present(const ScreenImage& cells, int cursorRow, int cursorCol) {
  image_ = cells;
  cursorRow_ = std::clamp(cursorRow, 1, kScreenRows);
  cursorCol_ = std::clamp(cursorCol, 1, kScreenCols);
  if (screen_ == nullptr || tooSmall_) {
    return;
  }
  if (shownValid_) {
    scrollLikeModel(cells);
  }
  for (int row = 0; row < kScreenRows; ++row) {
    const auto first = static_cast<std::size_t>(row * kScreenCols);
    // Most rows are as shown: compared whole before cell by cell.
    if (shownValid_ && sameRow(cells, row, shown_, row)) {
      continue;
    }
    for (int col = 0; col < kScreenCols; ++col) {
      const auto i = first + static_cast<std::size_t>(col);
      if (!shownValid_ || shown_[i] != cells[i]) {
        drawCell(row, col, cells[i]);
      }
    }
  }
  shown_ = cells;
  shownValid_ = true;
  wmove(stdscr, cursorRow_ - 1, cursorCol_ - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

void PosixTerminal::scrollLikeModel(const ScreenImage& cells) {
  int top = 0;
  while (top < kScreenRows && sameRow(cells, top, shown_, top)) {
    ++top;
  }
  int bottom = kScreenRows - 1;
  while (bottom > top && sameRow(cells, bottom, shown_, bottom)) {
    --bottom;
  }
  // The changed band is the shown band moved up by some rows (a print region
  // that scrolled): ncurses' window moves the same way, so that only the new
  // rows are copied cell by cell and the terminal is told to scroll.
  for (int by = 1; by <= bottom - top; ++by) {
    bool moved = true;
    for (int row = top; row + by <= bottom && moved; ++row) {
      moved = sameRow(cells, row, shown_, row + by);
    }
    if (!moved) {
      continue;
    }
    wsetscrreg(stdscr, top, bottom);
    scrollok(stdscr, TRUE);
    wscrl(stdscr, by);
    scrollok(stdscr, FALSE);
    wsetscrreg(stdscr, 0, LINES - 1);
    std::memmove(
        &shown_[static_cast<std::size_t>(top * kScreenCols)],
        &shown_[static_cast<std::size_t>((top + by) * kScreenCols)],
        static_cast<std::size_t>((bottom - top + 1 - by) * kScreenCols) * sizeof(ScreenCell));
    // The rows that came in are blank in the window; none of them is taken as shown.
    for (int row = bottom - by + 1; row <= bottom; ++row) {
      for (int col = 0; col < kScreenCols; ++col) {
        shown_[static_cast<std::size_t>(row * kScreenCols + col)] = {.ch = 0, .color = 0xFF};
      }
    }
    return;
  }
}

void PosixTerminal::ringBell() {
  if (screen_ != nullptr) {
    beep();
  }
}

void PosixTerminal::readKeys(std::deque<int>* keys) {
  if (screen_ == nullptr) {
    return;
  }
  const std::size_t first = keys->size();
  // Bytes are taken one by one and put together here, not by wget_wch: an
  // invalid byte then costs that byte alone, not the keys that came with it.
  for (int r; (r = wgetch(stdscr)) != ERR;) {
    int key = -1;
    if (r >= KEY_MIN) {
      dropPartialUtf8(utf8Input_);
      key = keyOfCode(static_cast<wint_t>(r));
    } else if (utf8_) {
      char32_t ch = 0;
      if (takeUtf8Byte(utf8Input_, static_cast<std::uint8_t>(r), &ch)) {
        key = keyOfCharacter(static_cast<wint_t>(ch));
      }
    } else {
      const wint_t ch = btowc(r);
      key = ch == WEOF ? -1 : keyOfCharacter(ch);
    }
    if (key >= 0) {
      keys->push_back(key);
    }
  }
  // Alt with a character comes as Esc and the character in one burst.
  combineEscapeBursts(keys, first);
}

void PosixTerminal::discardKeys() {
  std::deque<int> typed;
  flushinp();
  readKeys(&typed);
}

void PosixTerminal::resized() {
  if (screen_ == nullptr) {
    return;
  }
  winsize size{};
  if (::ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  tooSmall_ = LINES < kScreenRows || COLS < kScreenCols;
  if (tooSmall_) {
    showTooSmall();
  } else {
    repaint();
  }
}

void PosixTerminal::showTooSmall() {
  std::string message = "Please make this window at least " + std::to_string(kScreenCols) + " x " +
                        std::to_string(kScreenRows) + " (it is " + std::to_string(COLS) + " x " +
                        std::to_string(LINES) + ")";
  werase(stdscr);
  mvwaddnstr(stdscr, 0, 0, message.c_str(), COLS);
  wmove(stdscr, 0, std::min(static_cast<int>(message.size()), COLS - 1));
  clearok(curscr, TRUE);
  wrefresh(stdscr);
  shownValid_ = false;
}

void PosixTerminal::repaint() {
  // Twice, whole: a terminal that was still taking its new size when the first
  // picture came (tmux does this) may keep cells of the small window or bring
  // back lines it had put aside; the second picture meets the settled window.
  for (int pass = 0; pass < 2; ++pass) {
    werase(stdscr);
    clearok(curscr, TRUE);
    shownValid_ = false;
    present(image_, cursorRow_, cursorCol_);
  }
}

}  // namespace platform
