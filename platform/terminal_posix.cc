#include "platform/terminal_posix.h"

// The wide-character interface of ncurses (cchar_t, wget_wch).
#define NCURSES_WIDECHAR 1

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/cp437.h"
#include "platform/fd_io.h"
#include "platform/key_names.h"
#include "platform/keys.h"
#include "platform/platform_posix.h"
#include "platform/signals_posix.h"
#include "platform/terminal_caps_posix.h"

namespace platform {
namespace {

// A lone Esc is told from the start of a key sequence by this wait.
constexpr int kEscapeDelayMs = 25;
// Before ncurses writes itself (and at the end) the screen's waiting bytes go out
// first, as long as the terminal takes some of them at least this often; a
// terminal that takes nothing for so long (stopped for good, a dead link) is
// given up. A terminal that is merely slow, on a loaded machine, is waited for.
constexpr int kFlushStallMs = 30000;
int gFlushStallMs = kFlushStallMs;

// A descriptor of its own on the terminal's device, non-blocking; -1 when the
// device has no name that can be opened.
int openOutputDevice() {
  const char* name = ::ttyname(STDOUT_FILENO);
  if (name == nullptr) {
    return -1;
  }
  return ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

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

  // A terminal that cannot place the cursor (TERM=dumb, a printing terminal)
  // would get the screen as one stream of text, blanks lost, the keys unread:
  // it is refused before anything is sent to it. So is a type without a
  // description, which newterm would refuse only after taking memory it keeps.
  const char* term = std::getenv("TERM");
  const std::string termName = term != nullptr ? term : "";
  switch (terminalKind(outputFd_)) {
  case TerminalKind::kUnknown:
    *err = "Unknown terminal type " + (term != nullptr ? termName : "(TERM not set)");
    return false;
  case TerminalKind::kNoCursorMovement:
    *err = "The program needs a terminal that can place the cursor; TERM=" + termName + " cannot";
    return false;
  case TerminalKind::kScreen:
    break;
  }

  // The mode a crash puts back; without it the reset would hang the line up (B0).
  termios& original = shellMode_;
  if (::tcgetattr(inputFd_, &original) != 0) {
    *err = "Cannot read the terminal's settings: " + errorText(errno);
    return false;
  }
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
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
    if (const int result = writeAll(outputFd_, normalScreen); result != 0) {
      close();
      *err = "Cannot write to the terminal: " + errorText(result);
      return false;
    }
    clearok(curscr, TRUE);
  }

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Keys are read through a pad of its own: wgetch on a window would refresh the
  // window when it has changed (after a resize, say) and draw ncurses' idea of
  // the screen over the writer's; a pad is never refreshed by wgetch.
  input_ = newpad(1, 1);
  keypad(stdscr, TRUE);
  keypad(input_, TRUE);
  nodelay(input_, TRUE);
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
  const bool modeRead = ::tcgetattr(inputFd_, &mode) == 0;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (!modeRead || ::tcsetattr(inputFd_, TCSANOW, &mode) != 0) {
    const int failure = errno;
    close();
    *err = "Cannot set the terminal's mode: " + errorText(failure);
    return false;
  }
  def_prog_mode();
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
  // The writer may have left a scroll region of part of the window.
  std::string wholeRegion;
  if (const std::string csr = capability("csr"); !csr.empty() && LINES > 0) {
    const char* text = tiparm(csr.c_str(), 0, LINES - 1);
    wholeRegion = text != nullptr ? text : "";
  }
  armEmergencyReset(outputFd_, original,
                    capability("sgr0") + capability("op") + capability("cnorm") +
                        capability("rmkx") + wholeRegion + cursorTo(kScreenRows - 1, 0) + "\r\n");

  buildStrings();
  if (int fd = openOutputDevice(); fd >= 0) {
    outputFd_ = fd;
    ownOutputFd_ = true;
  }
  windowResized(window_, drawing_, LINES, COLS);
  return true;
}

void PosixTerminal::close() {
  if (screen_ == nullptr) {
    return;
  }
  // The last picture (and a bell still waiting) goes out before ncurses ends.
  const bool taken = finishOutput();
  if (taken) {
    releaseRegion();
  }
  pending_.clear();
  behind_ = false;
  if (ownOutputFd_) {
    closeQuietly(outputFd_);
    ownOutputFd_ = false;
  }
  outputFd_ = STDOUT_FILENO;
  disarmEmergencyReset();
  // A terminal given up (it took nothing for the stall limit, or is gone):
  // ncurses' own last bytes would wait for it for good on the blocking standard
  // output (endwin, reset_shell_mode and delscreen all write). Only its modes
  // are put back then, and what ncurses still holds goes to the null device
  // while it frees its screen.
  int saved = -1;
  int null = -1;
  bool freeScreen = true;
  if (taken) {
    endwin();
    // endwin leaves the cursor on the bottom row; put it on the line below the
    // picture, so the shell's prompt does not cover the last message.
    const int lines = LINES;
    const int used = window_.tooSmall ? 1 : usedRows(window_.picture);
    if (lines > 0) {
      std::fputs(cursorTo(std::min(used, lines - 1), 0).c_str(), stdout);
      if (used >= lines) {
        std::fputs("\n", stdout);
      }
    }
    std::fflush(stdout);
  } else {
    (void)::tcsetattr(inputFd_, TCSANOW, &shellMode_);
    saved = ::dup(STDOUT_FILENO);
    null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without the null device the screen is left to the end of the process
    // rather than freed into a write that never ends.
    freeScreen = saved >= 0 && null >= 0 && ::dup2(null, STDOUT_FILENO) >= 0;
  }
  if (input_ != nullptr) {
    delwin(input_);
    input_ = nullptr;
  }
  if (freeScreen) {
    delscreen(screen_);
  }
  screen_ = nullptr;
  if (!taken && freeScreen) {
    (void)::dup2(saved, STDOUT_FILENO);
  }
  if (null >= 0) {
    closeQuietly(null);
  }
  if (saved >= 0) {
    closeQuietly(saved);
  }
}

void setTerminalStallLimitMs(int ms) {
  gFlushStallMs = ms;
}

void PosixTerminal::buildStrings() {
  const std::string cup = capability("cup");
  cursorMoves_.assign(static_cast<std::size_t>(kScreenRows * kScreenCols), std::string());
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      cursorMoves_[static_cast<std::size_t>(row * kScreenCols + col)] = cursorTo(row, col);
    }
  }
  strings_.moveTo = [this](int row, int col) {
    return cursorMoves_[static_cast<std::size_t>(row * kScreenCols + col)];
  };
  const std::string csr = capability("csr");
  scrollRegions_.clear();
  // A stream scrolls the same region and sets back the whole window on every
  // update: each pair is formatted once.
  strings_.scrollRegion = [this, csr](int top, int bottom) {
    if (csr.empty()) {
      return std::string();
    }
    std::string& known = scrollRegions_[std::make_pair(top, bottom)];
    if (known.empty()) {
      const char* text = tiparm(csr.c_str(), top, bottom);
      known = text != nullptr ? text : "";
    }
    return known;
  };
  strings_.scrollUp = capability("ind");
  strings_.canScroll = !csr.empty() && !strings_.scrollUp.empty();
  strings_.clearScreen = capability("clear");
  strings_.carriageReturn = capability("cr");
  strings_.cursorDown = capability("cud1");
  strings_.bell = capability("bel");
  if (strings_.bell.empty()) {
    strings_.bell = "\a";
  }
  strings_.rows = LINES;

  const std::string sgr0 = capability("sgr0");
  const std::string setaf = capability("setaf");
  const std::string setab = capability("setab");
  const std::string bold = capability("bold");
  const std::string reverse = capability("rev");
  const auto param = [](const std::string& cap, int value) {
    const char* text = cap.empty() ? nullptr : tiparm(cap.c_str(), value);
    return std::string(text != nullptr ? text : "");
  };
  for (int byte = 0; byte < 256; ++byte) {
    const int fg = byte & 0x0F;
    const int bg = (byte >> 4) & 0x07;
    std::string a = sgr0;
    if (colours_) {
      // Grey on black is the terminal's own default colours.
      if (fg != 7 || bg != 0) {
        const int fgAnsi = kAnsiOfPc[fg & 7] + (sixteenColours_ && fg >= 8 ? 8 : 0);
        if (!sixteenColours_ && fg >= 8) {
          a += bold;
        }
        a += param(setaf, fgAnsi) + param(setab, kAnsiOfPc[bg]);
      }
    } else {
      a += (fg >= 8 ? bold : std::string()) + (bg != 0 ? reverse : std::string());
    }
    strings_.attributes[static_cast<std::size_t>(byte)] = a;
  }

  const std::string smacs = capability("smacs");
  const std::string rmacs = capability("rmacs");
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    std::string g;
    if (code == 0 || isLineControl(c)) {
      g = " ";
    } else if (utf8_) {
      const char32_t u = cp437Glyph(c);
      if (u < 0x80) {
        g += static_cast<char>(u);
      } else if (u < 0x800) {
        g += static_cast<char>(0xC0 | (u >> 6));
        g += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        g += static_cast<char>(0xE0 | (u >> 12));
        g += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        g += static_cast<char>(0x80 | (u & 0x3F));
      }
    } else {
      const chtype narrow = narrowGlyph(c);
      const char ch = static_cast<char>(narrow & A_CHARTEXT);
      g = (narrow & A_ALTCHARSET) != 0 ? smacs + ch + rmacs : std::string(1, ch);
    }
    strings_.glyphs[static_cast<std::size_t>(code)] = g;
  }
}

void PosixTerminal::present(const ScreenImage& cells, int cursorRow, int cursorCol) {
  presentInWindow(window_, drawing_, cells, cursorRow, cursorCol);
}

void PosixTerminal::drawPicture(bool whole) {
  if (screen_ == nullptr) {
    return;
  }
  // While the terminal has not taken the last update, a new one would be drawn
  // against cells it does not show yet: the model waits, and its latest picture
  // is drawn as one difference once the rest is out.
  if (!pending_.empty()) {
    send(std::string());
    if (!pending_.empty()) {
      behind_ = true;
      behindWhole_ = behindWhole_ || whole;
      return;
    }
  }
  whole = whole || (behind_ && behindWhole_);
  behind_ = false;
  behindWhole_ = false;
  // Whole, twice: a terminal that was still taking its new size when the first
  // picture came (tmux does this) may keep cells of the small window or bring
  // back lines it had put aside; the second picture meets the settled window.
  if (whole) {
    strings_.rows = LINES;
  }
  for (int pass = 0; pass < (whole ? 2 : 1); ++pass) {
    if (whole) {
      writer_.invalidate();
    }
    std::string& out = update_;
    out.clear();
    writer_.update(strings_, window_.picture, window_.cursorRow - 1, window_.cursorCol - 1, &out);
    send(out);
  }
}

void PosixTerminal::send(const std::string& out) {
  if (!pending_.empty()) {
    // Behind the bytes that wait, in order.
    pending_ += out;
  } else if (!out.empty()) {
    std::size_t written = 0;
    const int result = writeAll(outputFd_, out, &written, 0);
    if (result == 0) {
      return;
    }
    if (result != ETIMEDOUT) {
      // A terminal that takes nothing more is gone; its hangup ends the program.
      writer_.invalidate();
      return;
    }
    pending_.assign(out, written, std::string::npos);
    return;
  }
  if (pending_.empty()) {
    return;
  }
  std::size_t written = 0;
  const int result = writeAll(outputFd_, pending_, &written, 0);
  if (result != 0 && result != ETIMEDOUT) {
    pending_.clear();
    writer_.invalidate();
    return;
  }
  pending_.erase(0, written);
}

void PosixTerminal::flushOutput() {
  if (screen_ == nullptr || pending_.empty()) {
    return;
  }
  send(std::string());
  if (pending_.empty() && behind_) {
    drawPicture(behindWhole_);
  }
}

bool PosixTerminal::flushBlocking() {
  while (!pending_.empty()) {
    std::size_t written = 0;
    const int result = writeAll(outputFd_, pending_, &written, 0);
    pending_.erase(0, written);
    if (result == 0) {
      break;
    }
    if (result != ETIMEDOUT) {
      pending_.clear();
      writer_.invalidate();
      return false;
    }
    // Room on the terminal, for as long as it keeps taking bytes.
    pollfd p{.fd = outputFd_, .events = POLLOUT, .revents = 0};
    const int ready = ::poll(&p, 1, gFlushStallMs);
    if (ready == 0) {
      // Nothing taken for kFlushStallMs: the rest is dropped, and the writer
      // starts afresh should the program go on.
      pending_.clear();
      behind_ = false;
      writer_.invalidate();
      return false;
    }
  }
  return true;
}

bool PosixTerminal::finishOutput() {
  if (!flushBlocking()) {
    return false;
  }
  if (behind_) {
    drawPicture(behindWhole_);
    return flushBlocking();
  }
  return true;
}

void PosixTerminal::ringBell() {
  // Through the writer, in the order of the screen's bytes: ncurses' own beep
  // would also reset the colours behind the writer's back.
  if (screen_ == nullptr) {
    return;
  }
  // A run of bells rung while the terminal takes nothing rings once when it
  // goes on, so that a flood of them cannot make the backlog grow.
  std::string out;
  writer_.bell(strings_, &out);
  if (!pending_.empty() && pending_.ends_with(out)) {
    return;
  }
  send(out);
}

void PosixTerminal::readKeys(std::deque<int>* keys) {
  if (screen_ == nullptr) {
    return;
  }
  const std::size_t first = keys->size();
  // Bytes are taken one by one and put together here, not by wget_wch: an
  // invalid byte then costs that byte alone, not the keys that came with it.
  for (int r; (r = wgetch(input_)) != ERR;) {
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

bool PosixTerminal::takeNewSize(int* rows, int* cols) {
  if (screen_ == nullptr) {
    return false;
  }
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  *rows = LINES;
  *cols = COLS;
  return true;
}

void PosixTerminal::releaseRegion() {
  std::string out;
  writer_.release(strings_, &out);
  send(out);
  static_cast<void>(flushBlocking());
}

void PosixTerminal::showTooSmall(const std::string& line) {
  // ncurses draws this itself, on the whole window, blocking: the bytes that
  // wait go first.
  releaseRegion();
  behind_ = false;
  werase(stdscr);
  mvwaddnstr(stdscr, 0, 0, line.c_str(), COLS);
  wmove(stdscr, 0, std::min(static_cast<int>(line.size()), COLS - 1));
  clearok(curscr, TRUE);
  wrefresh(stdscr);
  writer_.invalidate();
}

}  // namespace platform
