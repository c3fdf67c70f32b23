// The specimen screen of a magnetizing step: the entries of a new specimen and
// their refusals, the direction prompt with its messages and tones, the pair rule
// of modes A and C and the range of each mode.

#include "orvik/specimen_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/orvik/measure_fixture.h"

namespace {

using orvik_testing::OrvikStep;

// One wait for the operator: the screen and the bells rung up to then.
struct Moment {
  std::vector<std::string> rows;  // 1..25 at index 0..24
  int bells = 0;
  std::string message() const {
    for (const std::string& r : rows) {
      if (r.rfind("--> Specimen", 0) == 0) {
        return r;
      }
    }
    return {};
  }
};

class SpecimenEntry : public OrvikStep {
 protected:
  // Runs the screen; at each wait for a key the screen is kept and the next entry
  // typed. True when the screen ended before the entries ran out.
  bool enter(std::vector<std::string> entries) {
    entries_ = std::move(entries);
    next_ = 0;
    moments.clear();
    plat.whenIdle = [this](platform::TestPlatform& p) {
      Moment m;
      for (int r = 1; r <= 25; ++r) {
        m.rows.push_back(row(r));
      }
      m.bells = p.bellCount();
      moments.push_back(m);
      if (next_ >= entries_.size()) {
        return false;
      }
      p.typeText(entries_[next_++]);
      return true;
    };
    const bool ended = run([this] { orvik::enterSpecimenStep(o); });
    plat.whenIdle = nullptr;
    return ended;
  }

  std::vector<Moment> moments;

 private:
  std::vector<std::string> entries_;
  std::size_t next_ = 0;
};

TEST_F(SpecimenEntry, NewSpecimenAsksNameAndFieldsWithTheirRefusals) {
  o.iarm.specimenName.clear();
  o.iarm.alternatingField = 0;
  o.iarm.directField = 0;
  const std::string tooLong(60, 'x');
  ASSERT_TRUE(enter(
      {"\r", "abcdefghijk\r", "\r", tooLong + "\r", "spec01\r", "\r", "\r", "100\r", "\r", "n"}))
      << exhausted;

  ASSERT_EQ(moments.size(), 10u);
  EXPECT_EQ(moments[0].rows[0], "*** IARM specimen data");
  EXPECT_EQ(moments[0].rows[2], "Specimen name (max.10 chars) :  ?");
  // The empty name and the eleven characters are refused with a beep each; the
  // refused name is the current one of the next prompt, so Enter is refused again.
  EXPECT_EQ(moments[1].bells, 1);
  EXPECT_EQ(moments[1].rows[2], "Specimen name (max.10 chars) :  ?");
  EXPECT_EQ(moments[2].bells, 2);
  EXPECT_EQ(moments[2].rows[2], "Specimen name (max.10 chars) : ABCDEFGHIJK ?");
  EXPECT_EQ(moments[3].bells, 3);
  EXPECT_EQ(moments[3].rows[2], "Specimen name (max.10 chars) : ABCDEFGHIJK ?");
  // A refused name too long for the row wraps the prompt over two rows.
  const std::string shown = "Specimen name (max.10 chars) : " + std::string(60, 'X') + " ? ";
  EXPECT_EQ(moments[4].rows[2], shown.substr(0, 80));
  EXPECT_EQ(moments[4].rows[3], shown.substr(80, 13));
  // Both of its rows give way to the accepted name.
  EXPECT_EQ(moments[5].rows[2], "SPECIMEN NAME                   SPEC01");
  EXPECT_EQ(moments[5].rows[3], "Alternating Field  (0...500 mT)  0 ?");
  EXPECT_EQ(moments[5].rows[4], "");
  // 0 mT is accepted, 0 uT is not.
  EXPECT_EQ(moments[6].rows[3], "Alternating Field                 0 mT");
  EXPECT_EQ(moments[6].rows[4], "Direct Field       (1...50 000 uT)  0 ?");
  EXPECT_EQ(moments[7].bells, 5);
  EXPECT_EQ(moments[7].rows[4], "Direct Field       (1...50 000 uT)  0 ?");
  EXPECT_EQ(moments[8].rows[4], "Direct Field                    100 uT");
  EXPECT_EQ(moments[8].rows[5], "Magnetization Mode              A");
  EXPECT_EQ(moments[8].message(),
            "--> Specimen is demagnetized and magnetized in current direction");
  EXPECT_EQ(moments[8].rows[9], "--> Confirm by <CR> or enter other direction");
  EXPECT_EQ(moments[8].rows[11], "    Current Magnetization Direction :  1 ?");
  EXPECT_EQ(moments[9].rows[8], "Any changes [Y/N or <CR>] ?");

  EXPECT_EQ(o.iarm.specimenName, "SPEC01");
  EXPECT_EQ(o.iarm.alternatingField, 0);
  EXPECT_EQ(o.iarm.directField, 100);
  EXPECT_EQ(o.iarm.iarmDataPresent, 1);
  EXPECT_FALSE(o.run.noSpecimenYet);
  EXPECT_EQ(row(6).substr(0, 12), "SPEC01 / A 1");
  EXPECT_TRUE(o.con.slots[1].enabled);
}

// The text of the name and of each field is printed before its entry: a line the
// entry refuses gets "Redo from start" and "? " alone on the next row, and the
// rows of the refused line give way to the result as before.
TEST_F(SpecimenEntry, RedoFromStartAsksWithTheQuestionMarkOnly) {
  o.iarm.specimenName = "AB";
  o.iarm.alternatingField = 0;
  o.iarm.directField = 0;
  ASSERT_TRUE(enter({"c,d\r", "spec01\r", "1,5\r", "600\r", "100\r", "abc\r", "2000\r", "\r", "n"}))
      << exhausted;
  ASSERT_EQ(moments.size(), 9u);
  EXPECT_EQ(moments[1].rows[2], "Specimen name (max.10 chars) : AB ? c,d");
  EXPECT_EQ(moments[1].rows[3], "Redo from start");
  EXPECT_EQ(moments[1].rows[4], "?");
  EXPECT_EQ(moments[1].bells, 0);
  EXPECT_EQ(moments[2].rows[2], "SPECIMEN NAME                   SPEC01");
  EXPECT_EQ(moments[2].rows[3], "Alternating Field  (0...500 mT)  0 ?");
  EXPECT_EQ(moments[2].rows[4], "");
  EXPECT_EQ(moments[3].rows[3], "Alternating Field  (0...500 mT)  0 ? 1,5");
  EXPECT_EQ(moments[3].rows[4], "Redo from start");
  EXPECT_EQ(moments[3].rows[5], "?");
  // Out of range after the Redo: the prompt again on its own row, the rest cleared.
  EXPECT_EQ(moments[4].rows[3], "Alternating Field  (0...500 mT)  600 ?");
  EXPECT_EQ(moments[4].rows[4], "");
  EXPECT_EQ(moments[4].rows[5], "");
  EXPECT_EQ(moments[4].bells, 1);
  EXPECT_EQ(moments[5].rows[3], "Alternating Field               100 mT");
  EXPECT_EQ(moments[5].rows[4], "Direct Field       (1...50 000 uT)  0 ?");
  EXPECT_EQ(moments[6].rows[4], "Direct Field       (1...50 000 uT)  0 ? abc");
  EXPECT_EQ(moments[6].rows[5], "Redo from start");
  EXPECT_EQ(moments[6].rows[6], "?");
  EXPECT_EQ(moments[7].rows[4], "Direct Field                   2000 uT");
  EXPECT_EQ(moments[7].rows[5], "Magnetization Mode              A");
  EXPECT_EQ(moments[7].rows[6], "");
  EXPECT_EQ(o.iarm.specimenName, "SPEC01");
  EXPECT_EQ(o.iarm.alternatingField, 100);
  EXPECT_EQ(o.iarm.directField, 2000);
}

TEST_F(SpecimenEntry, ChangesStartTheScreenAgainAndZeroKeepsAField) {
  o.iarm.alternatingField = 250;
  o.iarm.directField = 50;
  ASSERT_TRUE(enter({"\r", "0\r", "\r", "\r", "y", "\r", "\r", "20000\r", "\r", "\r"}))
      << exhausted;
  EXPECT_EQ(moments[1].rows[3], "Alternating Field  (0...500 mT)  250 ?");
  EXPECT_EQ(moments[2].rows[3], "Alternating Field               250 mT");
  EXPECT_EQ(moments[2].rows[4], "Direct Field       (1...50 000 uT)  50 ?");
  EXPECT_EQ(moments[5].rows[2], "Specimen name (max.10 chars) : SPEC01 ?");
  EXPECT_EQ(o.iarm.specimenName, "SPEC01");
  EXPECT_EQ(o.iarm.alternatingField, 250);
  EXPECT_EQ(o.iarm.directField, 20000);
}

TEST_F(SpecimenEntry, DirectionPromptRules) {
  const std::string magnetized = "--> Specimen is magnetized in current direction";
  const std::string demagnetized =
      "--> Specimen is demagnetized and magnetized in current direction";
  struct Case {
    const char* name;
    int mode;
    int offered;
    std::vector<int> doneBefore;
    std::vector<std::string> entries;
    std::vector<std::string> messages;  // at each wait
    std::vector<int> tones;             // bells of each pass's message
    int direction;
    std::vector<int> doneAfter;
  };
  const Case cases[] = {
      {"A antiparallel step offered", 1, 2, {1}, {"\r"}, {magnetized}, {1}, 2, {1}},
      {"A antiparallel step typed",
       1,
       2,
       {1, 2, 3},
       {"2\r", "\r"},
       {magnetized, demagnetized},
       {1, 2},
       1,
       {3}},
      {"A odd direction offered", 1, 3, {1, 2}, {"\r"}, {demagnetized}, {2}, 3, {1, 2}},
      {"B every direction demagnetizes", 2, 2, {1}, {"\r"}, {demagnetized}, {2}, 2, {1}},
      {"D beyond its three directions",
       4,
       1,
       {},
       {"4\r", "2\r", "\r"},
       {demagnetized, demagnetized, demagnetized},
       {2, 1, 2},
       2,
       {}},
      {"A beyond twelve changes no flag",
       1,
       3,
       {1, 2},
       {"14\r", "\r", "3\r", "\r"},
       {demagnetized, demagnetized, demagnetized, demagnetized},
       {2, 1, 1, 2},
       3,
       {1, 2}},
      {"fraction refused",
       2,
       1,
       {},
       {"2.5\r", "2.0\r", "\r"},
       {demagnetized, demagnetized, demagnetized},
       {2, 1, 2},
       2,
       {}},
      {"C antiparallel of direction 3",
       3,
       1,
       {1, 2, 5, 6},
       {"6\r", "\r"},
       {demagnetized, demagnetized},
       {2, 2},
       5,
       {1, 2}},
  };
  for (const Case& c : cases) {
    o.run.magnetizingMode = c.mode;
    o.run.currentDirection = c.offered;
    o.iarm.directionDone.fill(0);
    for (int d : c.doneBefore) {
      o.iarm.directionDone[static_cast<std::size_t>(d - 1)] = 1;
    }
    specimenInTable();
    const int bellsBefore = plat.bellCount();
    ASSERT_TRUE(enter(c.entries)) << c.name << ": " << exhausted;
    ASSERT_EQ(moments.size(), c.messages.size()) << c.name;
    int bells = bellsBefore;
    for (std::size_t i = 0; i < moments.size(); ++i) {
      EXPECT_EQ(moments[i].message(), c.messages[i]) << c.name << " wait " << i;
      // A refusal beeps once and shows no new message.
      EXPECT_EQ(moments[i].bells - bells, c.tones[i]) << c.name << " wait " << i;
      bells = moments[i].bells;
    }
    EXPECT_EQ(o.run.currentDirection, c.direction) << c.name;
    std::vector<int> done;
    for (int k = 1; k <= 12; ++k) {
      if (o.iarm.directionDone[static_cast<std::size_t>(k - 1)] != 0) {
        done.push_back(k);
      }
    }
    EXPECT_EQ(done, c.doneAfter) << c.name;
  }
}

TEST_F(SpecimenEntry, RecoveredSpecimenGoesStraightToTheDirection) {
  o.run.magnetizingMode = 1;
  o.run.currentDirection = 5;
  for (int r = 1; r <= 4; ++r) {
    o.iarm.rows[static_cast<std::size_t>(r - 1)].modulus = 0.5f;
    o.iarm.directionDone[static_cast<std::size_t>(r - 1)] = 1;
  }
  specimenInTable();
  ASSERT_TRUE(enter({"\r"})) << exhausted;
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(moments[0].rows[2], "SPECIMEN NAME                   SPEC01");
  bool promptShown = false;
  for (const std::string& r : moments[0].rows) {
    promptShown = promptShown || r == "    Current Magnetization Direction :  5 ?";
    EXPECT_EQ(r.find("Specimen name"), std::string::npos);
  }
  EXPECT_TRUE(promptShown);
  EXPECT_EQ(o.run.currentDirection, 5);
}

TEST_F(SpecimenEntry, EnteredSpecimenWithTableRowsStaysOnTheScreen) {
  // Rows of mode A in the table, the mode cycled back to A (a new specimen is
  // asked), then the entry: name, fields and the two table blocks. Printed below
  // the entry, the table and the prompt would need 27 rows and scroll row 1 away.
  o.run.magnetizingMode = 1;
  for (int r = 1; r <= 4; ++r) {
    o.iarm.rows[static_cast<std::size_t>(r - 1)] = {1, 2, 3, 0.5f, 10, 20};
  }
  o.iarm.iarmDataPresent = 0;
  ASSERT_TRUE(enter({"spec02\r", "100\r", "50\r", "\r"})) << exhausted;
  ASSERT_EQ(moments.size(), 4u);
  const Moment& prompt = moments[3];
  EXPECT_EQ(prompt.rows[0], "*** IARM specimen data") << screenDump();
  EXPECT_EQ(prompt.rows[2], "SPECIMEN NAME                   SPEC02");
  EXPECT_EQ(prompt.rows[3], "Alternating Field               100 mT");
  EXPECT_EQ(prompt.rows[4], "Direct Field                     50 uT");
  EXPECT_EQ(prompt.rows[5], "Magnetization Mode              A");
  // Each line once: the entry's result lines gave way to the table's.
  int names = 0;
  int prompts = 0;
  for (int r = 0; r < 24; ++r) {
    names += prompt.rows[static_cast<std::size_t>(r)].rfind("SPECIMEN NAME", 0) == 0 ? 1 : 0;
    prompts +=
        prompt.rows[static_cast<std::size_t>(r)] == "    Current Magnetization Direction :  1 ?"
            ? 1
            : 0;
  }
  EXPECT_EQ(names, 1);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(prompt.rows[22], "    Current Magnetization Direction :  1 ?");
  EXPECT_EQ(prompt.rows[23], "");
  // Enter took the direction; the rows it used were cleared for the measurement
  // screen, which is all that is left.
  EXPECT_EQ(o.run.currentDirection, 1);
  EXPECT_EQ(row(1).rfind("SPEC02", 0), std::string::npos) << screenDump();
  for (int r = 1; r <= 24; ++r) {
    EXPECT_EQ(row(r).find("--> Specimen is"), std::string::npos) << "row " << r;
  }
}

TEST(SpecimenRules, TypedDirection) {
  struct Case {
    const char* entry;
    int mode;
    bool accepted;
    int direction;
  };
  const Case cases[] = {
      {"3", 4, true, 3},
      {"4", 4, false, 0},
      {"12", 1, true, 12},
      {"13", 1, false, 0},
      {"0", 2, true, 1},
      {"x", 2, true, 1},
      {" 5 ", 3, true, 5},
      {"7", 3, false, 0},
      {"-2", 1, false, 0},
      {"2.5", 1, false, 0},
      {"2.00", 1, true, 2},
      {"6abc", 2, true, 6},
      {"99999999999", 1, false, 0},
  };
  for (const Case& c : cases) {
    int direction = 0;
    EXPECT_EQ(orvik::typedDirection(c.entry, c.mode, &direction), c.accepted)
        << "'" << c.entry << "' mode " << c.mode;
    if (c.accepted) {
      EXPECT_EQ(direction, c.direction) << "'" << c.entry << "' mode " << c.mode;
    }
  }
}

TEST(SpecimenRules, DirectionTextAndFlagsFromTheTable) {
  EXPECT_EQ(orvik::directionText(1), " 1");
  EXPECT_EQ(orvik::directionText(12), "12");

  orvik::IarmTable table;
  table.directionDone[11] = 1;
  EXPECT_FALSE(orvik::rebuildDirectionFlags(table, 2));
  EXPECT_EQ(table.directionDone[11], 0);
  table.rows[4].modulus = 1;  // row 5
  ASSERT_TRUE(orvik::rebuildDirectionFlags(table, 4));
  EXPECT_EQ(table.directionDone[2], 1);  // direction 3 of mode D
  EXPECT_EQ(table.directionDone[4], 0);
  ASSERT_TRUE(orvik::rebuildDirectionFlags(table, 3));
  EXPECT_EQ(table.directionDone[4], 1);  // row 5 of mode C
  EXPECT_EQ(table.directionDone[2], 0);
}

}  // namespace
