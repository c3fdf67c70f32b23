/*
 * Checks what the operator reads on the result screen of a step, by entering readings with known
 * answers and comparing whole text rows, colours and the F8 label. The fixture's measure() enters
 * positions one after another and the table grows with them, so the order of the calls is part of
 * those tests. Other tests fill the reading set by hand and call showPositionTable,
 * showResultLines or showStatusHeader directly. One test sets the modulus on the screen beside the
 * text of formatStepText, as both must round alike.
 */
#include "orvik/result_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orvik/step_files.h"
#include "picture/picture.h"
#include "tests/support/step_fixture.h"

namespace orvik {
namespace {

using testing_support::kAuto;
using testing_support::kManual;
using testing_support::kSemiAuto;

constexpr const char* kRule = "-------------------------------------------";

// The set of four manual positions is kept here because two tests need it: one checks the screen
// it gives, the other goes on from that screen with positions 5 and 6.
class ResultScreenTest : public testing_support::StepTest {
 protected:
  // Rows first..first + size - 1 as expected, blank rows as "".
  void expectRows(int first, const std::vector<std::string>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int r = first + static_cast<int>(i);
      // A mismatch does not end the loop, so one run reports each differing row together with the
      // whole screen.
      EXPECT_EQ(row(r), rows[i]) << "row " << r << "\n" << screenDump();
    }
  }

  // A manual step of specimen (1.25, 0.5, -0.8) A/m with 0.1 A/m more x in P3.
  void measureManualFour() {
    link.reply = "GR4M* +0120 -0080 A4  0.1%";
    measure(1, 1.2f, -0.8f);
    measure(2, 0.5f, -0.8f);
    // Positions 3 and 4 read the components of 1 and 2 with the opposite sign, and the table turns
    // them back: -1.3 and 0.8 A/m appear as 13.00 and -8.00 under E-1.
    measure(3, -1.3f, 0.8f);
    measure(4, -0.5f, 0.8f);
  }
};

// Follows the readings down to the direction. The mean is a mantissa under the E-1 of the heading,
// (12 + 13) / 2 = 12.50, while the modulus line has the exponent worked in: 15.66 x 10^-1 is
// printed as 1.566E+00. Precision is s over the modulus, 0.204 / 15.66 = 1.3 %.
TEST_F(ResultScreenTest, ManualFourPositionStep) {
  measureManualFour();
  expectRows(1, {
                    "Manual holder      High speed                        GR4M* +0120 -0080 "
                    "A4  0.1%",
                    "Vol: 1.00",
                    "",
                    "SPEC01 / A 1                     01-01-2025",
                    kRule,
                    "Alternating Field [mT]                  500",
                    "Direct Field      [uT]                  100",
                    kRule,
                    "E-1 H      M(x)       M(y)       M(z)",
                    kRule,
                    "1         12.00                 -8.00",
                    "2                     5.00      -8.00",
                    "3         13.00                 -8.00",
                    "4                     5.00      -8.00",
                    // X = 12.5, offsetH = -0.25, s = sqrt(0.25 / 6) = 0.204, modulus
                    // sqrt 245.25 = 15.66 (x 10^-1), direction atan(5 / 12.5) and
                    // atan(-8 / 13.46).
                    kRule,
                    "Mean      12.50       5.00      -8.00",
                    "Modulus    1.566E+00 A/m   Precision  1.3 %",
                    kRule,
                    "SPEC.S. (Dec,Inc)        22        -31",
                    "",
                });
  EXPECT_EQ(color(1, 1), console::kColorStatus);
  EXPECT_EQ(color(1, 55), console::kColorReply);
  EXPECT_EQ(color(11, 1), console::kColorNormal);
  // Four positions are a complete manual set, so F8 offers to save.
  EXPECT_EQ(con.slots[8].label, " Save ");
}

// The layout goes from four positions straight to six. The heading moves up from row 9 to row 8
// and the rule below the positions moves down from row 15 to row 16, which makes room for two more
// lines.
TEST_F(ResultScreenTest, FifthManualPositionRedrawsFromRowThree) {
  measureManualFour();
  measure(5, -1.2f, -0.5f);
  EXPECT_EQ(state.layoutPositions, 6);
  EXPECT_EQ(screen.baseRow, 3);
  EXPECT_EQ(screen.tableRow, 8);
  // Not complete with five positions: F8 is blank, and the block of the first four
  // stays from row 16.
  expectRows(3, {
                    "SPEC01 / A 1                     01-01-2025",
                    kRule,
                    "Alternating Field [mT]                  500",
                    "Direct Field      [uT]                  100",
                    kRule,
                    "E-1 H      M(x)       M(y)       M(z)",
                    kRule,
                    "1         12.00                 -8.00",
                    "2                     5.00      -8.00",
                    "3         13.00                 -8.00",
                    "4                     5.00      -8.00",
                    "5         12.00       5.00",
                    "",
                    kRule,
                    "Mean      12.50       5.00      -8.00",
                    "Modulus    1.566E+00 A/m   Precision  1.3 %",
                    kRule,
                    "SPEC.S. (Dec,Inc)        22        -31",
                    "",
                });
  EXPECT_EQ(con.slots[8].label, "      ");
  // Label and flag are separate fields, so a blank label alone would not prove that the key is
  // off.
  EXPECT_FALSE(con.slots[8].enabled);

  // Position 6 completes the set and all six now count: X becomes (12 + 13 + 12 + 12) / 4 = 12.25,
  // and F8 comes back.
  measure(6, 1.2f, 0.5f);
  // X = 12.25, offsetH = -1/6, s = sqrt(0.5833 / 28) = 0.144: 0.93 %.
  expectRows(15, {
                     "6         12.00       5.00",
                     kRule,
                     "Mean      12.25       5.00      -8.00",
                     "Modulus    1.546E+00 A/m   Precision  0.9 %",
                     kRule,
                     "SPEC.S. (Dec,Inc)        22        -31",
                 });
  EXPECT_EQ(con.slots[8].label, " Save ");
}

// A cube's horizontal readings are turned before they are shown: x = (10 + 4) x 0.707 = 9.90 and y
// = (4 - 10) x 0.707 = -4.24. The declination, atan(-4.242 / 9.898) = -23, is printed as 337.
TEST_F(ResultScreenTest, CubeInTheAutomaticHolder) {
  params.specimenType = 1;
  useHolder(kAuto);
  link.reply = "GR4M* -0040 +0100 A4  0.1%";
  // In the holder's axes x' = 1, y' = 0.4, z = 0.6 A/m.
  measure(1, 1.0f, 0.6f);
  // The turn needs both horizontal components. With position 1 alone the second is not known yet,
  // so the row shows the plain 10.00 and is rewritten once position 2 is in.
  EXPECT_EQ(row(13), "1         10.00                  6.00");
  measure(2, 0.6f, -0.4f);
  // Position 1 now shows the turned x: (10 + 4) x 0.707.
  expectRows(13, {
                     "1          9.90                  6.00",
                     "2                    -4.24       6.00",
                 });
  // Position 3 repeats both horizontal components, so its row has x and y but no z. They equal the
  // earlier ones, hence the precision of 0.0 %.
  measure(3, -0.4f, 1.0f);
  expectRows(1, {
                    "Automatic holder   High speed                        GR4M* -0040 +0100 "
                    "A4  0.1%",
                    "Vol: 1.00 Cubic",
                    "",
                    "",
                    "",
                    "SPEC01 / A 1                     01-01-2025",
                    kRule,
                    "Alternating Field [mT]                  500",
                    "Direct Field      [uT]                  100",
                    kRule,
                    "E-1 H      M(x)       M(y)       M(z)",
                    kRule,
                    "1          9.90                  6.00",
                    "2                    -4.24       6.00",
                    "3          9.90      -4.24",
                    // X = 9.898, Y = -4.242, Z = 6: modulus 12.33 (x 10^-1), no scatter.
                    kRule,
                    "Mean       9.90      -4.24       6.00",
                    "Modulus    1.233E+00 A/m   Precision  0.0 %",
                    kRule,
                    "SPEC.S. (Dec,Inc)       337         29",
                    "",
                });
}

// The same readings as in the cube test, with the specimen left a cylinder: nothing is turned, and
// 10 and 4 stay as measured.
TEST_F(ResultScreenTest, CylinderRowsAreTheReadings) {
  useHolder(kSemiAuto);
  measure(1, 1.0f, 0.6f);
  measure(2, 0.6f, -0.4f);
  measure(3, -0.4f, 1.0f);
  expectRows(13, {
                     "1         10.00                  6.00",
                     "2                     4.00       6.00",
                     "3         10.00       4.00",
                 });
  EXPECT_EQ(row(2), "Vol: 1.00 Cylin.");
}

// The heading sets aside two characters for the exponent and -12 needs three, so it is printed
// whole behind a % sign. The gap after H shrinks from six blanks to four, which keeps M(x) in its
// column.
TEST_F(ResultScreenTest, ExponentTooWideForItsField) {
  readings = ReadingSet{};
  slot(readings, 1) = 1;
  slot(readings, 2) = 2;
  readings.exponent = -12;
  showPositionTable(con, screen, readings, params, state, link, "");
  EXPECT_EQ(row(9), "E%-12 H    M(x)       M(y)       M(z)");
}

// 1.2345 x 10^3 is rounded to four digits and 12.34 to one decimal. Slots 1 to 4 are only two
// manual positions, so the modulus line stands on row 15, two rows higher than with four
// positions.
TEST_F(ResultScreenTest, ModulusInEngineeringForm) {
  readings = ReadingSet{};
  for (int n = 1; n <= 4; ++n) {
    slot(readings, n) = 1;
  }
  readings.exponent = 3;
  MagnetizationResult m;
  m.modulus = 1.2345f;
  m.precision = 12.34f;
  showResultLines(con, screen, readings, m);
  EXPECT_EQ(row(15), "Modulus    1.235E+03 A/m   Precision 12.3 %");
}

TEST_F(ResultScreenTest, ModulusOnTheScreenAndInTheTextFileAgree) {
  // Moduli at the rounding edges of four digits, on exponents that are no exact
  // power of two: the screen and the .TXT block print the same digits.
  std::vector<float> mantissas = {30.5149937f, 30.515f, 1.0005f, 19.995f, 9.9995f, 1.2345f};
  for (int k = 1000; k < 20000; k += 97) {
    // Half a step beyond three decimals lies, for values below 10, on the edge between two
    // four-digit numbers: k = 1000 gives 1.0005, between 1.000 and 1.001. The neighbouring floats
    // on both sides are tried as well, since such an edge is seldom exact in binary.
    const float edge = (static_cast<float>(k) + 0.5f) / 1000.0f;
    mantissas.push_back(edge);
    mantissas.push_back(std::nextafter(edge, 0.0f));
    mantissas.push_back(std::nextafter(edge, 100.0f));
  }
  readings = ReadingSet{};
  for (int n = 1; n <= 4; ++n) {
    slot(readings, n) = 1;
  }
  SavedStep step;
  step.specimenName = "SPEC01";
  for (float exponent : {-7.0f, -3.0f, -1.0f, 0.0f, 2.0f}) {
    for (float mantissa : mantissas) {
      readings.exponent = exponent;
      MagnetizationResult m;
      m.modulus = mantissa;
      showResultLines(con, screen, readings, m);
      // 21 characters take in the word, the number and the blank after it, and leave out the unit.
      const std::string onScreen = row(15).substr(0, 21);
      step.modulus = mantissa;
      step.exponent = exponent;
      const std::string block = formatStepText(step);
      const std::size_t at = block.find("Modulus   ");
      // Must end the test when the line is missing, because substr throws for a start at npos.
      ASSERT_NE(at, std::string::npos);
      ASSERT_EQ(block.substr(at, 21), onScreen) << "modulus " << mantissa << " E " << exponent;
    }
  }
  // The worked case: 30.5149937 x 10^-3 in single precision rounds up.
  EXPECT_EQ(picture::engineeringText(scaledByExponent(30.5149937f, -3), 4), " 30.52E-03");
}

// The text has 35 characters and the field keeps the last 28, in columns 52 to 79, so "GR4M* +" is
// lost on the left. Column 80 stays blank.
TEST_F(ResultScreenTest, LongStatusTextKeepsItsField) {
  showPositionTable(con, screen, readings, params, state, link,
                    "GR4M* +0184 +1367 A4| 0.1% and more");
  EXPECT_EQ(fullRow(1).substr(51, 28), "0184 +1367 A4| 0.1% and more");
  EXPECT_EQ(fullRow(1)[79], ' ');
}

TEST_F(ResultScreenTest, StatusRows) {
  struct Case {
    config::HolderType holder;
    float speed;
    float shape;
    bool repeat;
    std::string timeCode;
    std::string row1;
    std::string row2;
  };
  const Case cases[] = {
      {kAuto, 0, 0, false, "   ", "Automatic holder   High speed", "Vol: 1.00 Cylin."},
      {kSemiAuto, 1, 1, true, "-LT", "Semi-Auto holder   Low speed    Repeat mode",
       "Vol: 1.00 Cubic    Long time"},
      {kManual, 0, 1, false, "-ST", "Manual holder      High speed",
       "Vol: 1.00          Short time"},
      {kManual, 0, 0, false, "-??", "Manual holder      High speed", "Vol: 1.00"},
  };
  for (const Case& c : cases) {
    // Printed anew for each case because the console is shared: the repeat case wipes this text,
    // and the cases after it expect to find it.
    console::placeCursor(con, 5, 52);
    console::printText(con, "repetition line");
    config::setHolderType(params, c.holder);
    params.rotationSpeed = c.speed;
    params.specimenType = c.shape;
    state.repeatRequested = c.repeat;
    link.timeCode = c.timeCode;
    showStatusHeader(con, params, state, link);
    EXPECT_EQ(row(1), c.row1) << c.row1;
    EXPECT_EQ(row(2), c.row2) << c.row2;
    // Repeat mode blanks the list of repetitions at column 52.
    EXPECT_EQ(row(5).size() > 51, !c.repeat) << c.row1;
    // The cursor must end at the same place and in the normal colour whichever texts were printed,
    // since later output starts from there.
    EXPECT_EQ(console::cursorRow(con), 2);
    EXPECT_EQ(console::cursorColumn(con), 33);
    EXPECT_EQ(con.foreground, console::kColorNormal);
  }
}

}  // namespace
}  // namespace orvik
