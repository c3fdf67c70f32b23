// The real backend in a window made too small and large again: a child process
// draws a picture through makePosixPlatform on a pseudo-terminal; the test reads
// its output into a small terminal of its own (the control sequences the screen
// writer and ncurses send to an xterm) and changes the size of the
// pseudo-terminal as a window manager does. The test's terminal behaves as tmux
// does: a window made lower pushes its top lines into the history and a window
// made higher brings them back, a narrower one keeps the cut-off columns and
// shows them again when it is wider. It may also take its new size late, after
// part of the program's first picture has come. After each change the cells
// (characters and colours) and the cursor must be the program's picture.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/platform_posix.h"
#include "platform/window.h"

namespace {

using namespace std::chrono_literals;
using platform::kScreenCols;
using platform::kScreenRows;
using platform::ScreenCell;
using platform::ScreenImage;

// --- The program's pictures: picture(n) shows lines n.. of a long text in rows
// 3..22 (one more n scrolls that band up by one row), with a fixed head and
// foot; every row has colours of its own, glyphs of every kind, and some fill
// the last column.
ScreenImage picture(int n) {
  ScreenImage cells{};
  const auto put = [&cells](int row, int col, std::string_view text, std::uint8_t color) {
    for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) <= kScreenCols; ++i) {
      cells[static_cast<std::size_t>((row - 1) * kScreenCols + col - 1) + i] =
          ScreenCell{.ch = static_cast<std::uint8_t>(text[i]), .color = color};
    }
  };
  put(1, 1, " --> Select Function Key", 7);
  put(1, 70, "High speed", 10);
  put(2, 1, std::string(80, '\xc4'), 0x1F);  // a full row of line drawing
  for (int row = 3; row <= 22; ++row) {
    const int line = row - 3 + n;
    char text[96];
    std::snprintf(text, sizeof text, "\xb3 line %03d \x01 caf\x82 \xb2\xb1 %-52s\xb3", line,
                  std::string(static_cast<std::size_t>(line % 40), '*').c_str());
    const auto color = static_cast<std::uint8_t>((line % 16) | ((line / 3 % 8) << 4));
    put(row, 1, text, color);
  }
  put(23, 1, " --> Check the set parameters", 7);
  put(23, 52, "   --> Sure to close [Y/N] ?", 15);
  put(25, 1, " 1 MEAS  2 MMode 3 MDir  4 SVol  5  CAL  6  Std  7 HType 8 Speed 9 CORR 10 Exit",
      0x30);
  return cells;
}
constexpr int kCursorRow = 23;
constexpr int kCursorCol = 80;

// The child: picture 0, then the next picture at each "n", until F10.
[[noreturn]] void runChild(int reportFd, const char* locale) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", locale, 1);
  std::string err;
  auto p = platform::makePosixPlatform(&err);
  if (!p) {
    dprintf(reportFd, "error %s\n", err.c_str());
    _exit(2);
  }
  int n = 0;
  p->present(picture(n), kCursorRow, kCursorCol);
  dprintf(reportFd, "ready\n");
  for (;;) {
    p->waitForInput(-1.0f);
    int key = 0;
    while (p->pollKey(&key)) {
      if (key == platform::kKeyF10) {
        p.reset();
        _exit(0);
      }
      if (key == 'n') {
        ++n;
      }
      dprintf(reportFd, "key %d\n", key);
    }
    p->present(picture(n), kCursorRow, kCursorCol);
  }
}

// --- A small terminal: the cursor movements, scroll region, index, erasures,
// colours and the line-drawing character set of an xterm.
struct Cell {
  char32_t ch = ' ';
  int fg = -1;  // ANSI colour 0..15; -1 the default (grey)
  int bg = -1;  // -1 the default (black)
  bool operator==(const Cell&) const = default;
};

class Terminal {
 public:
  Terminal(int rows, int cols) : rows_(rows), cols_(cols) {
    for (int r = 0; r < rows; ++r) {
      lines_.push_back(blankLine());
    }
    bottom_ = rows - 1;
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursorRow() const { return row_ + 1; }
  int cursorCol() const { return col_ + 1; }
  const Cell& cell(int row, int col) const {
    return lines_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
  }
  std::string rowText(int row) const {
    std::string text;
    for (int c = 1; c <= cols_; ++c) {
      const char32_t ch = cell(row, c).ch;
      text += ch < 0x80 ? static_cast<char>(ch) : '~';
    }
    return text;
  }

  // The window takes a new size, as tmux does it.
  void resize(int rows, int cols) {
    if (rows < rows_) {
      int remove = rows_ - rows;
      // Blank lines below the cursor go first, then the top lines into the history.
      while (remove > 0 && static_cast<int>(lines_.size()) - 1 > row_ && blank(lines_.back())) {
        lines_.pop_back();
        --remove;
      }
      for (; remove > 0; --remove) {
        history_.push_back(lines_.front());
        lines_.pop_front();
        --row_;
      }
    } else {
      for (int add = rows - rows_; add > 0; --add) {
        if (!history_.empty()) {
          lines_.push_front(history_.back());
          history_.pop_back();
          ++row_;
        } else {
          lines_.push_back(blankLine());
        }
      }
    }
    rows_ = rows;
    cols_ = cols;
    row_ = std::clamp(row_, 0, rows_ - 1);
    col_ = std::clamp(col_, 0, cols_ - 1);
    top_ = 0;
    bottom_ = rows_ - 1;
    wrapPending_ = false;
  }

  void feed(std::string_view bytes) {
    for (char ch : bytes) {
      take(static_cast<unsigned char>(ch));
    }
  }

 private:
  static constexpr int kWidest = 200;  // cells kept per line, shown or not

  static std::vector<Cell> blankLine() { return std::vector<Cell>(kWidest); }
  static bool blank(const std::vector<Cell>& line) {
    for (const Cell& c : line) {
      if (!(c == Cell{})) {
        return false;
      }
    }
    return true;
  }
  Cell erased() const { return Cell{.ch = ' ', .fg = -1, .bg = bg_}; }

  void take(unsigned char b) {
    switch (state_) {
    case State::kGround:
      ground(b);
      return;
    case State::kEscape:
      escape(b);
      return;
    case State::kCharset:
      graphics_ = b == '0';
      state_ = State::kGround;
      return;
    case State::kCsi:
      if (b >= 0x40 && b <= 0x7e) {
        csi(static_cast<char>(b));
        state_ = State::kGround;
      } else {
        params_ += static_cast<char>(b);
      }
      return;
    case State::kOsc:
      if (b == 0x07 || b == 0x1b) {
        state_ = b == 0x1b ? State::kEscape : State::kGround;
      }
      return;
    }
  }

  void ground(unsigned char b) {
    if (utf8Left_ > 0 && (b & 0xC0) == 0x80) {
      utf8_ = (utf8_ << 6) | (b & 0x3F);
      if (--utf8Left_ == 0) {
        put(utf8_);
      }
      return;
    }
    utf8Left_ = 0;
    if (b == 0x1b) {
      state_ = State::kEscape;
    } else if (b == '\r') {
      col_ = 0;
      wrapPending_ = false;
    } else if (b == '\n') {
      lineFeed();
    } else if (b == '\b') {
      col_ = std::max(col_ - 1, 0);
      wrapPending_ = false;
    } else if (b < 0x20 || b == 0x7f) {
      // Bell and the rest: nothing on the screen.
    } else if (b >= 0xF0) {
      utf8_ = b & 0x07;
      utf8Left_ = 3;
    } else if (b >= 0xE0) {
      utf8_ = b & 0x0F;
      utf8Left_ = 2;
    } else if (b >= 0xC0) {
      utf8_ = b & 0x1F;
      utf8Left_ = 1;
    } else {
      put(b);
    }
  }

  void escape(unsigned char b) {
    state_ = State::kGround;
    switch (b) {
    case '[':
      params_.clear();
      state_ = State::kCsi;
      break;
    case '(':
      state_ = State::kCharset;
      break;
    case ']':
      state_ = State::kOsc;
      break;
    case 'D':
      lineFeed();
      break;
    case 'E':
      col_ = 0;
      lineFeed();
      break;
    case 'M':
      if (row_ == top_) {
        scrollDown();
      } else {
        row_ = std::max(row_ - 1, 0);
      }
      break;
    case '7':
      savedRow_ = row_;
      savedCol_ = col_;
      break;
    case '8':
      row_ = savedRow_;
      col_ = savedCol_;
      wrapPending_ = false;
      break;
    default:  // keypad modes and the like
      break;
    }
  }

  std::vector<int> numbers() const {
    std::vector<int> values;
    int value = -1;
    for (char c : params_) {
      if (c >= '0' && c <= '9') {
        value = (value < 0 ? 0 : value * 10) + (c - '0');
      } else if (c == ';') {
        values.push_back(value);
        value = -1;
      }
    }
    values.push_back(value);
    return values;
  }
  static int at(const std::vector<int>& v, std::size_t i, int fallback) {
    return i < v.size() && v[i] >= 0 ? v[i] : fallback;
  }

  void csi(char final) {
    if (!params_.empty() && (params_[0] == '?' || params_[0] == '>' || params_[0] == '=')) {
      return;  // private modes: cursor visibility, the alternate screen, keypad
    }
    const std::vector<int> v = numbers();
    const int n = std::max(at(v, 0, 1), 1);
    switch (final) {
    case 'H':
    case 'f':
      moveTo(at(v, 0, 1) - 1, at(v, 1, 1) - 1);
      break;
    case 'A':
      moveTo(row_ - n, col_);
      break;
    case 'B':
      moveTo(row_ + n, col_);
      break;
    case 'C':
      moveTo(row_, col_ + n);
      break;
    case 'D':
      moveTo(row_, col_ - n);
      break;
    case 'G':
      moveTo(row_, n - 1);
      break;
    case 'd':
      moveTo(n - 1, col_);
      break;
    case 'J':
      eraseDisplay(at(v, 0, 0));
      break;
    case 'K':
      eraseLine(at(v, 0, 0));
      break;
    case 'X':
      for (int c = col_; c < std::min(col_ + n, cols_); ++c) {
        cellAt(row_, c) = erased();
      }
      break;
    case 'b':
      for (int i = 0; i < n; ++i) {
        put(last_);
      }
      break;
    case 'm':
      sgr(v);
      break;
    case 'r':
      top_ = at(v, 0, 1) - 1;
      bottom_ = std::min(at(v, 1, rows_), rows_) - 1;
      moveTo(0, 0);
      break;
    default:  // window operations, reports: nothing on the screen
      break;
    }
  }

  void sgr(const std::vector<int>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      const int p = v[i] < 0 ? 0 : v[i];
      if (p == 0) {
        fg_ = -1;
        bg_ = -1;
      } else if (p >= 30 && p <= 37) {
        fg_ = p - 30;
      } else if (p >= 90 && p <= 97) {
        fg_ = p - 90 + 8;
      } else if (p == 39) {
        fg_ = -1;
      } else if (p >= 40 && p <= 47) {
        bg_ = p - 40;
      } else if (p == 49) {
        bg_ = -1;
      } else if ((p == 38 || p == 48) && i + 2 < v.size() && v[i + 1] == 5) {
        (p == 38 ? fg_ : bg_) = v[i + 2];
        i += 2;
      }
      // Bold, reverse and the rest are not sent to a 16-colour terminal.
    }
  }

  Cell& cellAt(int row, int col) {
    return lines_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  }
  void moveTo(int row, int col) {
    row_ = std::clamp(row, 0, rows_ - 1);
    col_ = std::clamp(col, 0, cols_ - 1);
    wrapPending_ = false;
  }
  void eraseDisplay(int mode) {
    if (mode == 0 || mode == 2) {
      for (int r = mode == 0 ? row_ : 0; r < rows_; ++r) {
        for (int c = (mode == 0 && r == row_) ? col_ : 0; c < cols_; ++c) {
          cellAt(r, c) = erased();
        }
      }
    }
    if (mode == 1) {
      for (int r = 0; r <= row_; ++r) {
        for (int c = 0; c < (r == row_ ? col_ + 1 : cols_); ++c) {
          cellAt(r, c) = erased();
        }
      }
    }
  }
  void eraseLine(int mode) {
    const int from = mode == 0 ? col_ : 0;
    const int to = mode == 1 ? col_ + 1 : cols_;
    for (int c = from; c < to; ++c) {
      cellAt(row_, c) = erased();
    }
  }
  void scrollUp() {
    lines_.erase(lines_.begin() + top_);
    lines_.insert(lines_.begin() + bottom_, blankLine());
  }
  void scrollDown() {
    lines_.erase(lines_.begin() + bottom_);
    lines_.insert(lines_.begin() + top_, blankLine());
  }
  void lineFeed() {
    wrapPending_ = false;
    if (row_ == bottom_) {
      scrollUp();
    } else if (row_ < rows_ - 1) {
      ++row_;
    }
  }
  void put(char32_t ch) {
    if (graphics_ && ch >= 0x60 && ch < 0x7f) {
      static const char32_t kDec[] = {
          0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
          0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
          0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};
      ch = kDec[ch - 0x60];
    }
    if (wrapPending_) {
      col_ = 0;
      lineFeed();
    }
    cellAt(row_, col_) = Cell{.ch = ch, .fg = fg_, .bg = bg_};
    last_ = ch;
    if (col_ == cols_ - 1) {
      wrapPending_ = true;
    } else {
      ++col_;
    }
  }

  enum class State { kGround, kEscape, kCharset, kCsi, kOsc };
  State state_ = State::kGround;
  std::string params_;
  char32_t utf8_ = 0;
  int utf8Left_ = 0;
  int rows_;
  int cols_;
  std::deque<std::vector<Cell>> lines_;
  std::deque<std::vector<Cell>> history_;
  int row_ = 0;
  int col_ = 0;
  int savedRow_ = 0;
  int savedCol_ = 0;
  bool wrapPending_ = false;
  int top_ = 0;
  int bottom_ = 0;
  int fg_ = -1;
  int bg_ = -1;
  bool graphics_ = false;
  char32_t last_ = ' ';
};

// The PC colour byte of a terminal cell: ANSI order swaps blue and red.
std::uint8_t pcColour(const Cell& c) {
  constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = c.fg < 0 ? 7 : kPcOfAnsi[c.fg & 7] + (c.fg >= 8 ? 8 : 0);
  const int bg = c.bg < 0 ? 0 : kPcOfAnsi[c.bg & 7];
  return static_cast<std::uint8_t>(fg | (bg << 4));
}

// The glyph a picture cell must show: on a UTF-8 terminal its own; without
// UTF-8, ASCII as itself, the line drawing of the pictures through the
// terminal's line-drawing set, and '?' for the rest.
char32_t glyphOf(std::uint8_t code, bool utf8) {
  if (code == 0 || (code >= 7 && code <= 13)) {
    return U' ';
  }
  if (utf8) {
    return platform::cp437Glyph(code);
  }
  if (code >= 32 && code < 127) {
    return code;
  }
  switch (code) {
  case 0xB3:
    return U'\u2502';
  case 0xC4:
    return U'\u2500';
  case 0xB1:
  case 0xB2:
    return U'\u2592';
  default:
    return U'?';
  }
}

// Where the terminal differs from the picture and its cursor; empty when not.
std::string difference(const Terminal& t, const ScreenImage& want, bool utf8) {
  for (int r = 1; r <= t.rows(); ++r) {
    for (int c = 1; c <= t.cols(); ++c) {
      const Cell& got = t.cell(r, c);
      if (r > kScreenRows || c > kScreenCols) {
        if (!(got.ch == U' ' && pcColour(got) == 7)) {
          return "cell " + std::to_string(r) + "," + std::to_string(c) + " outside the picture";
        }
        continue;
      }
      const ScreenCell& cell = want[static_cast<std::size_t>((r - 1) * kScreenCols + c - 1)];
      if (got.ch != glyphOf(cell.ch, utf8) || pcColour(got) != cell.color) {
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": row " +
               std::to_string(r) + " shows \"" + t.rowText(r) + "\"";
      }
    }
  }
  if (t.cursorRow() != kCursorRow || t.cursorCol() != kCursorCol) {
    return "cursor at " + std::to_string(t.cursorRow()) + "," + std::to_string(t.cursorCol());
  }
  return {};
}

// The terminal shows only the request for a larger window.
std::string messageDifference(const Terminal& t) {
  const std::string line = platform::windowTooSmallMessage(t.rows(), t.cols());
  for (int r = 1; r <= t.rows(); ++r) {
    std::string want = r == 1 ? line : std::string();
    want.resize(static_cast<std::size_t>(t.cols()), ' ');
    if (t.rowText(r) != want) {
      return "row " + std::to_string(r) + " shows \"" + t.rowText(r) + "\"";
    }
  }
  return {};
}

// The parameter: the child's locale.
class TerminalResizeTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Starts the child in a window of rows x cols.
  void start(int rows, int cols) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    term_ = Terminal(rows, cols);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(report[0]);
      runChild(report[1], GetParam());
    }
    close(report[1]);
    reportFd_ = report[0];
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) {
      close(master_);
    }
    if (reportFd_ >= 0) {
      close(reportFd_);
    }
  }

  // Moves what came from the child into the terminal (a late size change is
  // taken once its bytes have come) and the report.
  void pump(int waitMs) {
    pollfd fds[2] = {{.fd = master_, .events = POLLIN, .revents = 0},
                     {.fd = reportFd_, .events = POLLIN, .revents = 0}};
    if (poll(fds, 2, waitMs) <= 0) {
      return;
    }
    char buffer[4096];
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      std::string_view bytes(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      outputSinceChange_ += bytes.size();
      if (lateBy_ > 0) {
        const std::size_t now = std::min(lateBy_, bytes.size());
        term_.feed(bytes.substr(0, now));
        bytes.remove_prefix(now);
        lateBy_ -= now;
        if (lateBy_ == 0) {
          term_.resize(lateRows_, lateCols_);
        }
      }
      term_.feed(bytes);
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const ssize_t n = read(reportFd_, buffer, sizeof buffer);
      if (n > 0) {
        report_.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  // Pumps until done() holds or ten seconds pass.
  template <typename Done>
  bool awaitThat(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      pump(20);
    }
    return true;
  }
  bool awaitReport(const std::string& text) {
    return awaitThat([&] { return report_.find(text) != std::string::npos; });
  }
  ::testing::AssertionResult showsPicture(int n) {
    std::string diff;
    if (awaitThat([&] { return (diff = difference(term_, picture(n), utf8())).empty(); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "picture " << n << ": " << diff;
  }
  ::testing::AssertionResult showsMessage() {
    std::string diff;
    if (awaitThat([&] { return (diff = messageDifference(term_)).empty(); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "request for a larger window: " << diff;
  }
  // The pseudo-terminal takes the size, the program gets its signal; the test's
  // terminal takes it at once, or after lateBy bytes of the program's output.
  void resize(int rows, int cols, std::size_t lateBy) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    outputSinceChange_ = 0;
    if (lateBy == 0) {
      term_.resize(rows, cols);
    } else {
      lateBy_ = lateBy;
      lateRows_ = rows;
      lateCols_ = cols;
    }
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  bool utf8() const { return std::string(GetParam()) != "C"; }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  pid_t child_ = -1;
  int master_ = -1;
  int reportFd_ = -1;
  Terminal term_{kScreenRows, kScreenCols};
  std::string report_;
  std::size_t lateBy_ = 0;
  int lateRows_ = 0;
  int lateCols_ = 0;
  std::size_t outputSinceChange_ = 0;
};

TEST_P(TerminalResizeTest, ThePictureComesBackCellForCellAfterEveryTrip) {
  struct Trip {
    const char* label;
    int smallRows;
    int smallCols;
    int largeRows;
    int largeCols;
    std::size_t lateBy;  // bytes of the first picture before the terminal has its size
  };
  const Trip trips[] = {
      {"60 x 20 and back", 20, 60, 25, 80, 0},
      {"60 x 20 and back, the terminal late", 20, 60, 25, 80, 1500},
      {"60 x 20 and back, the terminal late by a few bytes", 20, 60, 25, 80, 40},
      {"one column short", 25, 79, 25, 80, 0},
      {"one row short, back larger", 24, 80, 30, 100, 0},
      {"40 x 10, back to 80 x 25, the terminal late", 10, 40, 25, 80, 700},
  };
  start(kScreenRows, kScreenCols);
  ASSERT_TRUE(awaitReport("ready\n")) << report_;
  int n = 0;
  ASSERT_TRUE(showsPicture(n));
  for (const Trip& trip : trips) {
    SCOPED_TRACE(trip.label);
    resize(trip.smallRows, trip.smallCols, 0);
    EXPECT_TRUE(showsMessage());
    resize(trip.largeRows, trip.largeCols, trip.lateBy);
    EXPECT_TRUE(showsPicture(n));
    EXPECT_EQ(lateBy_, 0u) << "the terminal never took its size";
    // The next pictures, drawn as changes (a band that scrolls), on top of it.
    type("n");
    ++n;
    ASSERT_TRUE(awaitReport("key 110\n")) << report_;
    report_.clear();
    EXPECT_TRUE(showsPicture(n));
    if (trip.largeRows != kScreenRows || trip.largeCols != kScreenCols) {
      resize(kScreenRows, kScreenCols, 0);
      EXPECT_TRUE(showsPicture(n));
    }
  }
  type("\x1b[21~");  // F10
  int status = -1;
  ASSERT_TRUE(awaitThat([&] { return waitpid(child_, &status, WNOHANG) == child_; }));
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Started in a window too small, the program asks for a larger one and shows
// its first picture once it has it; a key typed meanwhile is dropped.
TEST_P(TerminalResizeTest, AStartInASmallWindowWaitsForALargerOne) {
  start(20, 60);
  EXPECT_TRUE(showsMessage());
  type("x");
  // Still too small: the message says the new size.
  resize(20, 70, 0);
  EXPECT_TRUE(showsMessage());
  resize(kScreenRows, kScreenCols, 0);
  ASSERT_TRUE(awaitReport("ready\n")) << report_;
  EXPECT_TRUE(showsPicture(0));
  type("n");
  ASSERT_TRUE(awaitReport("key 110\n")) << report_;
  EXPECT_EQ(report_, "ready\nkey 110\n");
  EXPECT_TRUE(showsPicture(1));
}

std::string localeName(const ::testing::TestParamInfo<const char*>& param) {
  return std::string(param.param) == "C" ? "Ascii" : "Utf8";
}

// UTF-8 glyphs, and without UTF-8 the line-drawing character set.
INSTANTIATE_TEST_SUITE_P(Locales, TerminalResizeTest, ::testing::Values("C.UTF-8", "C"),
                         localeName);

}  // namespace
