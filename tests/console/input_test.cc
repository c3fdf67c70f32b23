/*
 * Checks line and key entry on a console whose keys are scripted beforehand. A test first queues
 * what the user will type, then calls a reading function, which consumes the queue, and finally
 * looks at the returned value, the screen rows and the cursor. The order matters, as a read that
 * finds no more keys ends the script. Rows and columns count from 1, and keys that one read leaves
 * behind go to the next.
 */
#include <string>

#include "console/console.h"
#include "platform/keys.h"
#include "tests/support/console_fixture.h"

namespace {

using namespace console;

class Entry : public testing_support::ConsoleFixture {};

TEST_F(Entry, NumberWithLettersIsRedoneWithTheQuestionMarkOnly) {
  printText(con, " Enter specimen volume [ccm] ");
  typeLine("abc");
  typeLine("2.5");
  // The empty prompt makes readNumber show just "? ". The question printed before the call is
  // unknown to it, so the second try on row 3 cannot repeat it.
  EXPECT_EQ(readNumber(con, ""), 2.5f);
  EXPECT_EQ(row(1), " Enter specimen volume [ccm] ? abc");
  EXPECT_EQ(row(2), "Redo from start");
  EXPECT_EQ(row(3), "? 2.5");
  EXPECT_EQ(cursorRow(con), 4);
  EXPECT_EQ(cursorColumn(con), 1);
}

TEST_F(Entry, RedoRepeatsTheGivenPrompt) {
  // Two items where one number is wanted count as an error, just like letters.
  typeLine("1,2");
  typeLine("3");
  EXPECT_EQ(readNumber(con, "Count"), 3.0f);
  EXPECT_EQ(row(3), "Count? 3");
}

TEST_F(Entry, EmptyNumberIsZero) {
  typeLine("   ");
  EXPECT_EQ(readNumber(con, ""), 0.0f);
  EXPECT_EQ(row(2), "");
}

TEST_F(Entry, NumberForms) {
  struct Case {
    const char* typed;
    bool accepted;
    float value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5f}, {"-2", true, -2.0f}, {"1E3", true, 1000.0f},  {".5", true, 0.5f},
      {" 7 ", true, 7.0f}, {"+3", true, 3.0f},  {"2.5e-1", true, 0.25f}, {"1D2", true, 100.0f},
      {"5.", true, 5.0f},  {"x", false, 0},     {"12a", false, 0},       {"1,2", false, 0},
      {"1e", false, 0},    {"-", false, 0},     {".", false, 0},         {"1 2", false, 0},
      {"1e99", false, 0},  {"--1", false, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a cleared screen, because row 2 tells whether the entry was refused, and an
    // empty key queue, because an accepted case leaves its "9" unread.
    initConsole(con, &plat);
    int leftOver = 0;
    while (plat.pollKey(&leftOver)) {
    }
    typeLine(c.typed);
    // The answer to a possible second question. No accepted case has the value 9, so getting 9
    // means that the first line was refused.
    typeLine("9");
    const float value = readNumber(con, "");
    const bool redone = row(2) == "Redo from start";
    EXPECT_EQ(!redone, c.accepted) << '"' << c.typed << '"';
    EXPECT_EQ(value, c.accepted ? c.value : 9.0f) << '"' << c.typed << '"';
  }
}

TEST_F(Entry, TextWithACommaIsRefusedButReadWholeLineTakesIt) {
  typeLine("Smith, J.");
  // The blanks around the name are dropped by readLine. The comma in the line before splits it
  // into two items, which only readWholeLine takes as text.
  typeLine("  SMITH  ");
  EXPECT_EQ(readLine(con, ""), "SMITH");
  EXPECT_EQ(row(2), "Redo from start");
  typeLine("Smith, J.");
  EXPECT_EQ(readWholeLine(con), "Smith, J.");
  EXPECT_EQ(row(4), "Smith, J.");
}

TEST_F(Entry, EmptyTextIsTheEmptyItem) {
  typeLine("");
  EXPECT_EQ(readLine(con, "Name"), "");
  EXPECT_EQ(row(1), "Name?");
}

TEST_F(Entry, EditingKeys) {
  // The text runs through "ac", "abc", "abcdX", "abcd" and, after Home and Delete, "bcd".
  // Backspace at the start changes nothing, Right steps behind the b, and the dash gives "b-cd".
  // The two control characters before Enter are not typed.
  type("ac");
  press(platform::kKeyLeft);
  type("b");
  press(platform::kKeyEnd);
  type("dX");
  press(platform::kKeyBackspace);
  press(platform::kKeyHome);
  press(platform::kKeyDelete);
  press(platform::kKeyBackspace);
  press(platform::kKeyRight);
  type("-");
  typeLine("\x01\x1b");
  EXPECT_EQ(readLine(con, ""), "b-cd");
  EXPECT_EQ(row(1), "? b-cd");
}

TEST_F(Entry, LongLineScrollsOnItsRowAndIsTakenWhole) {
  placeCursor(con, 5, 70);
  typeLine("abcdefghijklmnopqrst");
  EXPECT_EQ(readWholeLine(con, true), "abcdefghijklmnopqrst");
  // Columns 70 to 80 give 11 cells: the last ten of the 20 characters and a blank for the cursor,
  // which stays in column 80.
  EXPECT_EQ(fullRow(5).substr(69), "klmnopqrst ");
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(cursorRow(con), 5);
  EXPECT_EQ(cursorColumn(con), 80);
  // A prompt that ends in column 80 leaves no room there: the entry takes the next row.
  placeCursor(con, 10, 78);
  typeLine("42");
  EXPECT_EQ(readNumber(con, ""), 42.0f);
  EXPECT_EQ(fullRow(10).substr(77), "?  ");
  EXPECT_EQ(row(11), "42");
}

TEST_F(Entry, LineIsCappedAt255Characters) {
  placeCursor(con, 5, 1);
  // The 45 characters beyond the limit are dropped, but Enter still ends the entry.
  typeLine(std::string(300, 'w'));
  EXPECT_EQ(readWholeLine(con, true), std::string(255, 'w'));
}

TEST_F(Entry, StayOnLineLeavesTheCursorBehindTheText) {
  placeCursor(con, 21, 1);
  printText(con, " AF [mT] ");
  typeLine("20");
  EXPECT_EQ(readNumber(con, "", true), 20.0f);
  EXPECT_EQ(cursorRow(con), 21);
  // The printed text takes 9 columns, "? " two more and "20" columns 12 and 13, so the cursor
  // stands in 14.
  EXPECT_EQ(cursorColumn(con), 14);
}

TEST_F(Entry, EndKeyEndsEveryEntryWithNothingTaken) {
  constexpr int kCtrlQ = 17;
  // Without an end key a control key is not typed and the entry goes on.
  plat.typeText("12");
  plat.pressKey(kCtrlQ);
  typeLine("3");
  EXPECT_EQ(readNumber(con, ""), 123.0f);
  EXPECT_FALSE(con.entryEnded);

  con.entryEndKey = kCtrlQ;
  // After a refused line too: the end key leaves the "Redo from start" loop.
  typeLine("abc");
  plat.typeText("45");
  plat.pressKey(kCtrlQ);
  // Zero is also what an empty line gives; entryEnded is what tells the two apart.
  EXPECT_EQ(readNumber(con, ""), 0.0f);
  EXPECT_TRUE(con.entryEnded);
  const int afterNumber = cursorRow(con);
  EXPECT_EQ(row(afterNumber - 1), "? 45");
  EXPECT_EQ(cursorColumn(con), 1);

  plat.typeText("note");
  plat.pressKey(kCtrlQ);
  EXPECT_EQ(readLine(con, "Note "), "");
  EXPECT_TRUE(con.entryEnded);

  plat.pressKey(kCtrlQ);
  EXPECT_EQ(readWholeLine(con, true), "");
  EXPECT_TRUE(con.entryEnded);

  typeLine("7");
  // The end key is still set here, but an entry finished with Enter puts the flag back to false.
  EXPECT_EQ(readNumber(con, ""), 7.0f);
  EXPECT_FALSE(con.entryEnded);
}

TEST_F(Entry, FunctionKeyDuringEntryRunsItsHandlerAndIsNotTyped) {
  int runs = 0;
  bindKey(con, 4, [&] { ++runs; });
  enableKey(con, 4);
  type("1");
  pressF(4);
  pressF(5);  // disabled: dropped
  typeLine("2");
  EXPECT_EQ(readNumber(con, ""), 12.0f);
  EXPECT_EQ(runs, 1);
}

TEST_F(Entry, WaitKeyGivesOneCharacterAndCursorKeysNothing) {
  press(platform::kKeyUp);
  type("n");
  // A cursor key ends the wait with an empty string, so callers must expect one.
  EXPECT_EQ(waitKey(con), "");
  EXPECT_EQ(waitKey(con), "n");
}

TEST_F(Entry, WaitWithoutKeysEndsTheScript) {
  EXPECT_FALSE(run([&] { waitKey(con); }));
  EXPECT_FALSE(lastExhaustion.empty());
}

TEST_F(Entry, IdleStepsAnswerOneQuestionAtATime) {
  plat.typeWhenIdle("y");
  plat.pressWhenIdle({platform::kKeyF1});
  plat.typeWhenIdle("n");
  int runs = 0;
  std::string second;
  bindKey(con, 1, [&] { ++runs; });
  const std::string first = waitKey(con);
  // The key is enabled only after the first answer. F1 must not arrive before that, since a
  // disabled key is dropped and the loop would not see its handler run.
  enableKey(con, 1);
  ASSERT_TRUE(run([&] {
    while (runs == 0) {
      waitPass(con, -1.0f);
    }
    second = waitKey(con);
  }));
  EXPECT_EQ(first, "y");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(second, "n");
}

}  // namespace
