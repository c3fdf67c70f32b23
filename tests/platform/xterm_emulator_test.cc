// The test terminal itself: what each sequence it knows does to the cells and the
// cursor, so that a test that reads a program's screen through it can trust it.
#include "tests/support/xterm_emulator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rows of a small terminal as text, '|' between them.
std::string screenOf(const xterm::Terminal& t) {
  // Rows count from 1. The bar goes before each row but the first, so four rows give three bars.
  // Blanks at a row's end stay, so expected text has the full width.
  std::string text;
  for (int r = 1; r <= t.rows(); ++r) {
    text += (r > 1 ? "|" : "") + t.rowText(r);
  }
  return text;
}

TEST(XtermEmulator, SequencesByTable) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string screen;  // four rows of eight
    int cursorRow;
    int cursorCol;
  };
  // Each row is addressed by its own position, so the fill does not lean on wrapping. It leaves
  // the cursor in row 4, column 8, and "erase all" still expects it there, since erasing moves
  // nothing.
  const std::string filled = "\x1b[1;1Haaaaaaaa\x1b[2;1Hbbbbbbbb\x1b[3;1Hcccccccc\x1b[4;1Hdddddddd";
  // In "down, left, column and row" the cursor goes to row 4, column 5 and writes 1, steps back
  // from 6 to 4 and writes 2, then goes to row 2 in column 5 and writes 3, ending in column 6.
  // Literals are split between \x1b and D, E, 7 or 8 because a hex escape would swallow those
  // digits.
  const Case cases[] = {
      {"text at a position", "\x1b[2;3Hab", "        |  ab    |        |        ", 2, 5},
      {"the default position", "\x1b[Hx", "x       |        |        |        ", 1, 2},
      {"moves clamped at the edges", "\x1b[2;2H\x1b[9A\x1b[99Cz",
       "       z|        |        |        ", 1, 8},
      {"down, left, column and row", "\x1b[3B\x1b[5G1\x1b[2D2\x1b[2d3",
       "        |    3   |        |   21   ", 2, 6},
      {"carriage return and backspace", "abc\r\x08d\bX", "Xbc     |        |        |        ", 1,
       2},
      {"line feed keeps the column", "ab\ncd", "ab      |  cd    |        |        ", 2, 5},
      {"a full row waits to wrap", "12345678", "12345678|        |        |        ", 1, 8},
      {"the next character wraps", "123456789", "12345678|9       |        |        ", 2, 2},
      {"erase to the end of the line", filled + "\x1b[2;4H\x1b[K",
       "aaaaaaaa|bbb     |cccccccc|dddddddd", 2, 4},
      {"erase to the start of the line", filled + "\x1b[2;4H\x1b[1K",
       "aaaaaaaa|    bbbb|cccccccc|dddddddd", 2, 4},
      {"erase the line", filled + "\x1b[2;4H\x1b[2K", "aaaaaaaa|        |cccccccc|dddddddd", 2, 4},
      {"erase below", filled + "\x1b[2;4H\x1b[J", "aaaaaaaa|bbb     |        |        ", 2, 4},
      {"erase above", filled + "\x1b[2;4H\x1b[1J", "        |    bbbb|cccccccc|dddddddd", 2, 4},
      {"erase all", filled + "\x1b[2J", "        |        |        |        ", 4, 8},
      {"erase characters", filled + "\x1b[1;3H\x1b[3X", "aa   aaa|bbbbbbbb|cccccccc|dddddddd", 1,
       3},
      {"repeat the last character", "x\x1b[3b", "xxxx    |        |        |        ", 1, 5},
      {"scroll at the bottom", filled + "\x1b[4;1H\ne", "bbbbbbbb|cccccccc|dddddddd|e       ", 4,
       2},
      {"index is a line feed",
       filled + "\x1b[4;1H\x1b"
                "De",
       "bbbbbbbb|cccccccc|dddddddd|e       ", 4, 2},
      {"next line goes to the start",
       "ab\x1b"
       "Ec",
       "ab      |c       |        |        ", 2, 2},
      {"a scroll region scrolls alone", filled + "\x1b[2;3r\x1b[3;1H\n",
       "aaaaaaaa|cccccccc|        |dddddddd", 3, 1},
      {"reverse index at its top", filled + "\x1b[2;3r\x1b[2;1H\x1bM",
       "aaaaaaaa|        |bbbbbbbb|dddddddd", 2, 1},
      {"reverse index below the top moves up", "\x1b[3;2H\x1bMx",
       "        | x      |        |        ", 2, 3},
      {"saved and restored cursor",
       "\x1b[3;3H\x1b"
       "7\x1b[1;1Ha\x1b"
       "8b",
       "a       |        |  b     |        ", 3, 4},
      {"a title is no text", "\x1b]0;title\x07x", "x       |        |        |        ", 1, 2},
      {"private modes change nothing", "\x1b[?1049h\x1b[?25lx",
       "x       |        |        |        ", 1, 2},
      {"keypad modes change nothing", "\x1b=\x1b>x", "x       |        |        |        ", 1, 2},
  };
  for (const Case& c : cases) {
    // A new terminal per case keeps a scroll region, saved cursor or pending wrap from reaching
    // the next one.
    xterm::Terminal t(4, 8);
    t.feed(c.bytes);
    EXPECT_EQ(screenOf(t), c.screen) << c.what;
    EXPECT_EQ(t.cursorRow(), c.cursorRow) << c.what;
    EXPECT_EQ(t.cursorCol(), c.cursorCol) << c.what;
  }
}

TEST(XtermEmulator, ColoursOfTextAndOfErasedCells) {
  xterm::Terminal t(2, 8);
  // Each letter takes the colours in force when it is written. 93 is bright yellow, so it reads
  // back as 3 + 8 = 11. 49 resets the background alone, which is why B keeps foreground 12. A
  // colour of -1 is the default.
  t.feed("\x1b[31;44mR\x1b[0mN\x1b[93mY\x1b[39mD\x1b[38;5;12;48;5;3mX\x1b[49mB");
  EXPECT_EQ(t.cell(1, 1), (xterm::Cell{U'R', 1, 4}));
  EXPECT_EQ(t.cell(1, 2), (xterm::Cell{U'N', -1, -1}));
  EXPECT_EQ(t.cell(1, 3), (xterm::Cell{U'Y', 11, -1}));
  EXPECT_EQ(t.cell(1, 4), (xterm::Cell{U'D', -1, -1}));
  EXPECT_EQ(t.cell(1, 5), (xterm::Cell{U'X', 12, 3}));
  EXPECT_EQ(t.cell(1, 6), (xterm::Cell{U'B', 12, -1}));
  // An erased cell takes the background, not the foreground.
  t.feed("\x1b[2;1H\x1b[32;46m\x1b[K");
  for (int c = 1; c <= 8; ++c) {
    EXPECT_EQ(t.cell(2, c), (xterm::Cell{U' ', -1, 6})) << c;
  }
}

TEST(XtermEmulator, LineDrawingUtf8AndTheBell) {
  xterm::Terminal t(1, 8);
  // ESC ( 0 turns l, q and k into line-drawing characters until ESC ( B, after which q is a plain
  // letter again. The UTF-8 sequences of three and two bytes fill one cell each.
  t.feed("\x1b(0lqk\x1b(Bq\xe2\x98\xba\xc3\xa9\x07\x07");
  EXPECT_EQ(t.cell(1, 1).ch, U'\u250C');
  EXPECT_EQ(t.cell(1, 2).ch, U'\u2500');
  EXPECT_EQ(t.cell(1, 3).ch, U'\u2510');
  EXPECT_EQ(t.cell(1, 4).ch, U'q');
  EXPECT_EQ(t.cell(1, 5).ch, U'\u263A');
  EXPECT_EQ(t.cell(1, 6).ch, U'\u00E9');
  // Each cell outside ASCII reads as one "~", so columns in the text still match columns on the
  // screen.
  EXPECT_EQ(t.rowText(1), "~~~q~~  ");
  EXPECT_EQ(t.bells(), 2);
}

// As tmux does it: a smaller window drops blank rows below the cursor first, then
// moves the top rows into the history, from where a larger window takes them back.
TEST(XtermEmulator, ResizeKeepsTheRowsAboveTheCursor) {
  xterm::Terminal t(4, 8);
  t.feed("\x1b[1;1Haaaa\x1b[2;1Hbbbb\x1b[3;1Hcccc");
  t.resize(3, 8);
  EXPECT_EQ(screenOf(t), "aaaa    |bbbb    |cccc    ");
  // No row is left below the cursor, so "aaaa" leaves at the top and the cursor's row drops from 3
  // to 2.
  t.resize(2, 8);
  EXPECT_EQ(screenOf(t), "bbbb    |cccc    ");
  EXPECT_EQ(t.cursorRow(), 2);
  // Of the two rows gained, one comes back from the history and pushes the cursor to row 3; the
  // other is blank, at the bottom.
  t.resize(4, 6);
  EXPECT_EQ(screenOf(t), "aaaa  |bbbb  |cccc  |      ");
  EXPECT_EQ(t.cursorRow(), 3);
  EXPECT_EQ(t.cursorCol(), 5);
  // The scroll region is the whole window again.
  t.feed("\x1b[2;3r\x1b[4;1H\n");
  // Even a resize to the same size resets the region. With rows 2 to 3 still set, a line feed in
  // row 4 would scroll nothing and "aaaa" would stay on top.
  t.resize(4, 6);
  t.feed("\x1b[4;1H\nz");
  EXPECT_EQ(screenOf(t), "bbbb  |cccc  |      |z     ");
}

}  // namespace
