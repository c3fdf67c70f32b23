// The messages of the data files that carry the system's reason: each one shown
// whole (broken at a blank or a path's "/" over rows 22 and 23 where row 23 is too short), the
// prompt on row 24, the label line untouched, and row 22 put back after the key.
#include "orvik/file_report.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/keys.h"
#include "tests/support/console_fixture.h"

namespace {

using testing_support::ConsoleFixture;

class FileReport : public ConsoleFixture {
 protected:
  // The rows get known text in colour 14 and the cursor a known place, so that a report which
  // disturbs row 21 or the label line, or fails to put back row 22, its colours or the cursor, is
  // noticed. The 79 blanks go first because the new text is shorter than what an earlier message
  // may have left there.
  void SetUp() override {
    for (int r = 20; r <= 24; ++r) {
      console::placeCursor(con, r, 1);
      console::printText(con, console::blanks(79));
      console::placeCursor(con, r, 1);
      console::setColor(con, 14);
      console::printText(con, "screen row " + std::to_string(r));
    }
    console::setColor(con, console::kColorNormal);
    console::placeCursor(con, 25, 1);
    console::printText(con, " 1 MEAS ");
    console::placeCursor(con, 5, 7);
  }

  // Rows 22 and 23 as one text: a continuation row's indent of four dropped.
  std::string shownMessage() const {
    std::string first = row(22);
    std::string second = row(23);
    // A message that fits row 23 leaves row 22 as SetUp wrote it. The A.VX3 message is 65
    // characters with its "### " and takes this way.
    if (first == "screen row 22") {
      return second;
    }
    EXPECT_EQ(second.substr(0, 4), "    ") << screenDump();
    // Broken at a blank, or after the "/" of a path.
    return first + (first.back() == '/' ? "" : " ") + second.substr(4);
  }
};

struct Message {
  const char* what;
  std::string text;
};

std::vector<Message> messagesWithReasons() {
  // 49 characters long, so that "### IARM6.TMP cannot be read: Cannot read " (42) and this path
  // come to 91, more than the 79 columns of a row, and the break has to fall inside the path or
  // before it.
  const std::string dir = "/home/lab/measurements/2026/december/site-b/cores";
  return {
      {"IARM6.TMP not written",
       "IARM6.TMP not written: Cannot create a temporary file for IARM6.TMP: Permission denied"},
      {"IARM6.TMP unreadable",
       "IARM6.TMP cannot be read: Cannot read " + dir + "/IARM6.TMP: Input/output error"},
      {"record not saved",
       "Record not saved in ROCK.VX3: Cannot write " + dir + "/ROCK.VX3: No space left on device"},
      {"text not saved", "Text not saved in ROCK.TXT: Cannot write ROCK.TXT: Disk quota exceeded"},
      {"IARM data not saved",
       "IARM data not saved in ROCK.DAT: Cannot write " + dir + "/ROCK.DAT: Read-only file system"},
      {"text file not repaired", "Text file not repaired: Cannot create a temporary file for " +
                                     dir + "/ROCK.TXT: Too many open files"},
      {"short message", "Record not saved in A.VX3: Cannot write A.VX3: File too large"},
  };
}

TEST_F(FileReport, EveryMessageWithAReasonIsShownWhole) {
  for (const Message& m : messagesWithReasons()) {
    SCOPED_TRACE(m.what);
    // Run again for each message, or the rows of the one before would still be on the screen.
    SetUp();
    // No key is queued, so run gives false with the report still waiting, and the screen is seen
    // as it stands at the prompt.
    EXPECT_FALSE(run([&] { orvik::reportFileFailure(con, m.text); }));
    EXPECT_EQ(shownMessage(), "### " + m.text) << screenDump();
    EXPECT_EQ(row(24), "--> Press any key to continue") << screenDump();
    EXPECT_EQ(row(25), " 1 MEAS");
    EXPECT_EQ(row(21), "screen row 21");
    for (int r = 22; r <= 23; ++r) {
      EXPECT_LE(row(r).size(), 79u) << "row " << r << " reaches column 80";
    }
    EXPECT_EQ(color(23, 1), console::kColorError);
  }
}

TEST_F(FileReport, TheRowAboveComesBackAfterTheKey) {
  const console::RowCells before = console::rowCells(con, 22);
  plat.pressKey(' ');
  // The message at index 2 is 130 characters with its "### ", so it does use row 22; a short one
  // would leave that row alone and prove nothing. The key is queued beforehand, hence run gives
  // true here.
  ASSERT_TRUE(run([&] { orvik::reportFileFailure(con, messagesWithReasons()[2].text); }));
  const console::RowCells after = console::rowCells(con, 22);
  for (std::size_t c = 0; c < before.size(); ++c) {
    EXPECT_EQ(after[c].ch, before[c].ch) << "column " << c + 1;
    EXPECT_EQ(after[c].color, before[c].color) << "column " << c + 1;
  }
  // Rows 23 and 24 are left blank, unlike row 22, and the cursor returns to where SetUp put it.
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(console::cursorRow(con), 5);
  EXPECT_EQ(console::cursorColumn(con), 7);
}

TEST_F(FileReport, AMessageLongerThanTwoRowsKeepsItsReason) {
  // The 150 letters offer no place to break, and the whole is 232 characters where two rows hold
  // 79 and 75. The start and the reason must survive, with "..." standing for what is dropped
  // between them.
  const std::string text = "Record not saved in ROCK.VX3: Cannot write /" + std::string(150, 'd') +
                           "/ROCK.VX3: No space left on device";
  EXPECT_FALSE(run([&] { orvik::reportFileFailure(con, text); }));
  EXPECT_EQ(row(22).substr(0, 33), "### Record not saved in ROCK.VX3:");
  EXPECT_EQ(row(23).substr(0, 8), "    ... ");
  const std::string end = "/ROCK.VX3: No space left on device";
  ASSERT_GE(row(23).size(), end.size());
  EXPECT_EQ(row(23).substr(row(23).size() - end.size()), end);
  EXPECT_LE(row(23).size(), 79u);
}

}  // namespace
