/*
 * Drives the console's text screen through its free functions and compares the rows, colours and
 * cursor that result. The fixture supplies con, the screen state the calls work on, and helpers
 * such as row and color to read it back. Rows and columns count from 1. Text scrolls only inside
 * the print region, so several tests fill rows outside it to show that these stay put. The last
 * tests check wrapMessage on strings alone, then printWrappedLine on the screen.
 */
#include <string>

#include "console/console.h"
#include "tests/support/console_fixture.h"

namespace {

using namespace console;

class Screen : public testing_support::ConsoleFixture {
 protected:
  // Writes "row N" on each of the rows from..to.
  void fillRows(int from, int to) {
    for (int r = from; r <= to; ++r) {
      // Each row gets its own cursor position and no line end, so filling row 24 or 25 scrolls
      // nothing.
      placeCursor(con, r, 1);
      printText(con, "row " + std::to_string(r));
    }
  }
};

TEST_F(Screen, TextPastColumn80WrapsWithinTheRegion) {
  fillRows(19, 24);
  setPrintRegion(con, 20, 24);
  placeCursor(con, 24, 75);
  printText(con, "0123456789");
  EXPECT_EQ(row(19), "row 19");
  EXPECT_EQ(row(20), "row 21");
  // Columns 75 to 80 take "012345", then the wrap scrolls the region up by one and the old row 24
  // becomes row 23: 6 + 68 + 6 = 80 characters.
  EXPECT_EQ(row(23), "row 24" + std::string(68, ' ') + "012345");
  EXPECT_EQ(row(24), "6789");
  EXPECT_EQ(cursorRow(con), 24);
  EXPECT_EQ(cursorColumn(con), 5);
}

TEST_F(Screen, LineEndAtTheRegionBottomScrollsOnlyTheRegion) {
  fillRows(1, 25);
  setPrintRegion(con, 20, 24);
  placeCursor(con, 24, 1);
  printLine(con, "new");
  EXPECT_EQ(row(19), "row 19");
  EXPECT_EQ(row(20), "row 21");
  // "new" replaces three characters of "row 24"; the line end keeps the rest.
  EXPECT_EQ(row(23), "new 24");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(25), "row 25");
  EXPECT_EQ(cursorRow(con), 24);
  EXPECT_EQ(cursorColumn(con), 1);
}

TEST_F(Screen, FullRowThenLineEndGivesOneLine) {
  placeCursor(con, 3, 1);
  printLine(con, std::string(80, 'x'));
  // If column 80 and the line end each moved the cursor down, "next" would land on row 5.
  printLine(con, "next");
  EXPECT_EQ(row(3), std::string(80, 'x'));
  EXPECT_EQ(row(4), "next");
  EXPECT_EQ(cursorRow(con), 5);
}

TEST_F(Screen, ClearRowsBlanksFromTopTo24AndRestoresTheRegion) {
  fillRows(1, 25);
  placeCursor(con, 5, 5);
  clearRows(con, 20);
  EXPECT_EQ(row(19), "row 19");
  for (int r = 20; r <= 24; ++r) {
    EXPECT_EQ(row(r), "") << "row " << r;
  }
  EXPECT_EQ(row(25), "row 25");
  // No region was set here, so these are the starting bounds.
  EXPECT_EQ(con.regionTop, 1);
  EXPECT_EQ(con.regionBottom, 24);
  EXPECT_EQ(cursorRow(con), 20);
}

TEST_F(Screen, ClearRegionPutsTheCursorAtItsFirstRow) {
  fillRows(1, 24);
  setPrintRegion(con, 19, 24);
  clearRegion(con);
  EXPECT_EQ(row(18), "row 18");
  EXPECT_EQ(row(19), "");
  EXPECT_EQ(cursorRow(con), 19);
  EXPECT_EQ(cursorColumn(con), 1);
}

TEST_F(Screen, CellsKeepTheirColour) {
  setColor(con, kColorTitle);
  printText(con, "T");
  setColor(con, kColorNormal);
  printText(con, "n");
  setColor(con, kColorError, 1);
  printText(con, "e");
  EXPECT_EQ(color(1, 1), 14);
  EXPECT_EQ(color(1, 2), 7);
  // Background 1 is in the high four bits, colour 12 in the low: 1 * 16 + 12.
  EXPECT_EQ(color(1, 3), 0x1C);
}

TEST_F(Screen, TabToAdvancesWithBlanksAndNeverBacks) {
  printText(con, "Volume");
  tabTo(con, 30);
  printText(con, "1.00");
  // The cursor is already at column 34, so nothing moves.
  tabTo(con, 10);
  printText(con, "!");
  EXPECT_EQ(row(1), "Volume                       1.00!");
}

TEST_F(Screen, StatusFieldLeavesTheCursorAndStaysInItsColumns) {
  placeCursor(con, 10, 4);
  setColor(con, kColorStatus);
  showStatus(con, "*** Measuring, please wait for the reply");
  // Index 51 is column 52. The text is cut after 28 characters, at column 79, and column 80 stays
  // blank.
  EXPECT_EQ(fullRow(1).substr(51), "*** Measuring, please wait f ");
  EXPECT_EQ(color(1, 52), kColorStatus);
  EXPECT_EQ(cursorRow(con), 10);
  EXPECT_EQ(cursorColumn(con), 4);
  blankStatus(con);
  EXPECT_EQ(row(1), "");
}

TEST_F(Screen, ControlCharactersShowAsGlyphsAndCarriageReturnEndsTheLine) {
  printText(con, "\x01\x07x\ry");
  EXPECT_EQ(row(1), "\x01\x07x");
  EXPECT_EQ(row(2), "y");
}

TEST_F(Screen, WaitPassPresentsTheModel) {
  placeCursor(con, 2, 3);
  printText(con, "shown");
  waitPass(con, 0.1f);
  EXPECT_EQ(shownRow(2), "  shown");
  EXPECT_EQ(plat.shownCursorRow(), 2);
  EXPECT_EQ(plat.shownCursorColumn(), 8);
}

}  // namespace

namespace {

TEST(WrapMessage, BreaksAtBlanksAndIndentsTheRest) {
  using console::wrapMessage;
  // After the text come the row width, the indent of later rows and the most rows allowed, where 0
  // sets no limit.
  EXPECT_EQ(wrapMessage("### short", 79, 4, 2), std::vector<std::string>{"### short"});
  const std::vector<std::string> rows = wrapMessage("### aaaa bbbb cccc dddd", 12, 4, 0);
  // "### aaaa bbbb" needs 13 columns, one too many.
  EXPECT_EQ(rows, (std::vector<std::string>{"### aaaa", "    bbbb", "    cccc", "    dddd"}));
  // A word longer than a row begins a row and is cut there, not lost; a path
  // breaks after one of its "/".
  EXPECT_EQ(wrapMessage("### abcdefghijklmnop", 12, 4, 0),
            (std::vector<std::string>{"###", "    abcdefgh", "    ijklmnop"}));
  // Adding "cores/" would make 20 columns; the second row fits its 15 exactly.
  EXPECT_EQ(wrapMessage("### /lab/2026/cores/A.VX3", 15, 4, 0),
            (std::vector<std::string>{"### /lab/2026/", "    cores/A.VX3"}));
  // Over the rows allowed: the end of the message after "...".
  EXPECT_EQ(wrapMessage("### aaaa bbbb cccc dddd: gone", 14, 4, 2),
            (std::vector<std::string>{"### aaaa bbbb", "    ... gone"}));
}

class WrappedLine : public testing_support::ConsoleFixture {};

TEST_F(WrappedLine, ALongReasonBreaksAtABlankOntoTheNextRow) {
  console::placeCursor(con, 3, 1);
  const std::string text =
      "### Cannot write /home/lab/measurements/2026/december/site-b/ROCK.VX3: "
      "No space left on device";
  console::printWrappedLine(con, text);
  // All 80 columns of the row are used.
  EXPECT_EQ(row(3),
            "### Cannot write /home/lab/measurements/2026/december/site-b/ROCK.VX3: No space");
  EXPECT_EQ(row(4), "    left on device");
  EXPECT_EQ(console::cursorRow(con), 5);
  EXPECT_EQ(console::cursorColumn(con), 1);
  console::printWrappedLine(con, "### fits");
  EXPECT_EQ(row(5), "### fits");
}

}  // namespace
