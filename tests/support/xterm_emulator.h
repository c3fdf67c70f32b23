// A small terminal for the tests: the cursor movements, scroll region, index,
// erasures, colours and the line-drawing character set of an xterm, with tmux's
// way of taking a new window size. Bytes a program sends are fed in; the cells
// (characters and ANSI colours) and the cursor are read back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace xterm {

// One character position with its colours. A default Cell is a blank in default colours, which is
// what blank() compares against, so a space with a coloured background does not count as blank.
struct Cell {
  char32_t ch = ' ';
  int fg = -1;  // ANSI colour 0..15; -1 the default (grey)
  int bg = -1;  // -1 the default (black)
  bool operator==(const Cell&) const = default;
};

// Callers see rows and columns counted from 1, while row_, col_, top_ and bottom_ count from 0.
// Parser state lives in members, so an escape sequence or a UTF-8 character may be split between
// two feed() calls. lines_ holds exactly rows_ lines between calls, and each is kWidest cells long
// whatever cols_ is, so cols must not exceed kWidest.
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
  // Bells rung so far.
  int bells() const { return bells_; }
  // Takes 1-based positions without a range check; row must lie in 1..rows().
  const Cell& cell(int row, int col) const {
    return lines_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
  }
  // Gives one char per column, trailing blanks included, so column c is at index c - 1. A
  // non-ASCII character becomes a single '~' to keep that alignment.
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
    // Going from 25 to 20 rows with the cursor on the last line (row_ 24), nothing lies below it
    // to drop, so five top lines enter the history and row_ becomes 19.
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
        // The cursor moves up with its text. It can drop below 0 when lines under it were not
        // blank; the clamp further down brings it back.
        --row_;
      }
    } else {
      for (int add = rows - rows_; add > 0; --add) {
        // Growing takes back the newest history line first, which undoes an earlier shrink in
        // order. Blank lines are added at the bottom once the history is empty.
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
    // A new size cancels any scroll region, as the old margins may lie outside the window.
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
  // Narrowing the window leaves the hidden cells in place, so widening it shows them again.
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
  // Erased cells take the current background but the default foreground, unlike blankLine(), which
  // ignores the current colours.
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
      // '0' selects line drawing; any other designator returns to plain characters.
      graphics_ = b == '0';
      state_ = State::kGround;
      return;
    case State::kCsi:
      // A byte in 0x40..0x7e ends the sequence and names its action; the bytes before it collect
      // in params_.
      if (b >= 0x40 && b <= 0x7e) {
        csi(static_cast<char>(b));
        state_ = State::kGround;
      } else {
        params_ += static_cast<char>(b);
      }
      return;
    case State::kOsc:
      // The string ends at BEL or at ESC. After ESC the next byte, normally a backslash, goes to
      // escape(), which ignores it.
      if (b == 0x07 || b == 0x1b) {
        state_ = b == 0x1b ? State::kEscape : State::kGround;
      }
      return;
    }
  }

  void ground(unsigned char b) {
    // Each continuation byte adds six bits: E2 94 80 gives 0x2, then 0x94, then 0x2500, which is
    // put once utf8Left_ reaches 0.
    if (utf8Left_ > 0 && (b & 0xC0) == 0x80) {
      utf8_ = (utf8_ << 6) | (b & 0x3F);
      if (--utf8Left_ == 0) {
        put(utf8_);
      }
      return;
    }
    // Any other byte abandons an unfinished character without drawing it.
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
    } else if (b == 0x07) {
      ++bells_;
    } else if (b < 0x20 || b == 0x7f) {
      // The rest: nothing on the screen.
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
    // Set first, so that two-byte sequences end here; the cases that open a longer one override
    // it.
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

  // Splits params_ at semicolons, with -1 for an omitted number: "5;;7" gives 5, -1, 7, and an
  // empty string gives a single -1.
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
    // An omitted or zero count means 1.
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
        // last_ holds the already translated character, which lies above the line-drawing input
        // range, so put() does not translate it twice.
        put(last_);
      }
      break;
    case 'm':
      sgr(v);
      break;
    case 'r':
      // "3;10r" sets top_ 2 and bottom_ 9; without numbers the region is the whole window. The
      // cursor then goes home.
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
      // An omitted number counts as 0, so a bare "m" resets both colours.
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
        // Skips the 5 and the index, which would otherwise be read as codes of their own: in
        // 38;5;31 the 31 would select red.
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
  // Mode 0 erases from the cursor to the end, 1 from the start through the cursor cell, 2
  // everything. The cursor stays put.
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
    // Scrolling happens just at the region's bottom margin. On the window's last row below the
    // region, the cursor stays and nothing moves. The column is kept in every case.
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
      // For example, 'q' (0x71) is index 17, the horizontal line U+2500.
      ch = kDec[ch - 0x60];
    }
    // The wrap put off by the previous character happens now; lineFeed() also clears the flag.
    if (wrapPending_) {
      col_ = 0;
      lineFeed();
    }
    cellAt(row_, col_) = Cell{.ch = ch, .fg = fg_, .bg = bg_};
    last_ = ch;
    if (col_ == cols_ - 1) {
      // The cursor stays on the last column until another character comes, so filling the bottom
      // right cell does not scroll the screen.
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
  // Lines pushed off the top by resize(), newest at the back.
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
  int bells_ = 0;
};

// The PC colour byte of a terminal cell: ANSI order swaps blue and red.
inline std::uint8_t pcColour(const Cell& c) {
  constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Foreground 12 maps to 1 plus 8 for brightness, giving 9; with background 1 mapped to 4 the
  // byte is 0x49. Default colours give 0x07.
  const int fg = c.fg < 0 ? 7 : kPcOfAnsi[c.fg & 7] + (c.fg >= 8 ? 8 : 0);
  // The mask drops a background's brightness, so the top bit of the byte stays clear.
  const int bg = c.bg < 0 ? 0 : kPcOfAnsi[c.bg & 7];
  return static_cast<std::uint8_t>(fg | (bg << 4));
}

}  // namespace xterm
