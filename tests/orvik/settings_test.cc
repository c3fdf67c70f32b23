// The settings keys of the main menu on the test backend: each handler's paths, the
// direction cycles, the rescaling of the holder values, the ranges of the entries,
// the holder and specimen type cycle and the speed change.

#include "orvik/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/handlers.h"
#include "orvik/iarm.h"
#include "tests/orvik/settings_fixture.h"

namespace {

namespace fs = std::filesystem;
using orvik_testing::fkey;
using orvik_testing::HandlerTest;
using orvik_testing::text;

// Each mode steps through its own list and returns to 1 after the last entry. A direction outside
// that list, such as 4 in mode 1 or 2 in mode 3, comes back unchanged.
TEST(Settings, DirectionCyclesOfEachMode) {
  struct Case {
    int mode;
    int direction;
    int next;
  };
  const Case cases[] = {
      {1, 1, 3}, {1, 9, 11}, {1, 11, 1}, {1, 4, 4},  // A: odd directions only
      {2, 1, 2}, {2, 5, 6},  {2, 6, 1},              // B
      {3, 1, 3}, {3, 5, 1},  {3, 2, 2},              // C
      {4, 1, 2}, {4, 3, 1},                          // D
      {0, 3, 3}, {5, 2, 2},                          // no such mode: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvik::nextOfferedDirection(c.mode, c.direction), c.next)
        << "mode " << c.mode << " direction " << c.direction;
  }
}

// The values scale with old volume / new volume: from 10 to 5 the factor is 2, so 2 becomes 4 and
// 6 becomes 12.
TEST(Settings, HolderValuesFollowTheVolume) {
  config::ParameterSet p;
  p.holderStd = {2.0f, -1.0f};
  p.holderAuto = {{{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}}};
  orvik::rescaleHolderValues(p, 10, 5);
  EXPECT_EQ(p.holderStd[0], 4.0f);
  EXPECT_EQ(p.holderStd[1], -2.0f);
  EXPECT_EQ(p.holderAuto[2][1], 12.0f);

  // A volume of 0 stored before: the values were of no volume and become 0.
  orvik::rescaleHolderValues(p, 0, 5);
  EXPECT_EQ(p.holderStd[0], 0.0f);
  EXPECT_EQ(p.holderAuto[0][0], 0.0f);
}

TEST_F(HandlerTest, IllegalValueOverwritesTheEntryLine) {
  console::placeCursor(o.con, 21, 1);
  // The row is filled with x so that the test can see how far the message reaches. Its 14
  // characters and 60 blanks cover 74 columns, five x remain, and the cursor stops at column 75.
  console::printText(o.con, std::string(79, 'x'));
  // The message is written from the cursor position, so the cursor has to go back to column 1
  // first.
  console::placeCursor(o.con, 21, 1);
  const float start = console::timeOfDay(o.con);
  orvik::illegalValue(o.con);
  EXPECT_EQ(console::rowText(o.con, 21), " Illegal value" + std::string(60, ' ') + "xxxxx ");
  EXPECT_EQ(console::cursorRow(o.con), 21);
  EXPECT_EQ(console::cursorColumn(o.con), 75);
  EXPECT_EQ(bells(), 1);
  // The handler holds the message for at least a second before it returns, which gives the
  // operator time to read it.
  EXPECT_GE(console::elapsedSince(o.con, start), 1.0f);
}

TEST_F(HandlerTest, DirectionKeyWrapsInModeD) {
  o.run.magnetizingMode = 4;
  o.run.currentDirection = 3;
  // No script is set, so a handler that waited for a key would end the run with false. This also
  // proves that the direction key asks nothing.
  ASSERT_TRUE(run(orvik::directionHandler)) << exhausted;
  EXPECT_EQ(o.run.currentDirection, 1);
  EXPECT_EQ(o.run.restartRequest, 1);
  EXPECT_EQ(row(5).substr(0, 4), "  1 ");
}

// A change of mode starts again at direction 1, since 3 need not be offered in the new mode, and
// it withdraws the mark that table data is present.
TEST_F(HandlerTest, ModeKeyGoesFromDToAWithDirectionOne) {
  o.link.linkOk = true;
  o.run.magnetizingMode = 4;
  o.run.currentDirection = 3;
  o.iarm.iarmDataPresent = 1;
  ASSERT_TRUE(run(orvik::modeHandler)) << exhausted;
  EXPECT_EQ(o.run.magnetizingMode, 1);
  EXPECT_EQ(o.run.currentDirection, 1);
  EXPECT_EQ(o.iarm.iarmDataPresent, 0);
  EXPECT_EQ(o.run.restartRequest, 1);
  EXPECT_EQ(row(4).substr(0, 7), " Mode A");
}

TEST_F(HandlerTest, DeleteAnsweredNoKeepsTheTable) {
  o.iarm.iarmDataPresent = 1;
  o.run.currentDirection = 5;
  // The "x" is neither yes nor no, so the question is put a second time. That accounts for the two
  // screens and two beeps below.
  script({text("x"), text("n")});
  ASSERT_TRUE(run(orvik::deleteHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].row(23), " --> Sure to delete all positions [Y/N] ?");
  EXPECT_EQ(bells(), 2);  // the question beeps each time it is asked
  EXPECT_EQ(o.iarm.iarmDataPresent, 1);
  EXPECT_EQ(o.run.currentDirection, 5);
  // A restart is requested even though nothing was deleted.
  EXPECT_EQ(o.run.restartRequest, 1);
}

TEST_F(HandlerTest, DeleteAnsweredYesEmptiesTheTableAndItsFile) {
  o.iarm.iarmDataPresent = 1;
  o.iarm.specimenName = "SPEC01";
  o.iarm.rows[0].modulus = 2.5f;
  o.iarm.directionDone[0] = 1;
  o.run.currentDirection = 5;
  // The filled table is stored first, so that an empty file afterwards can only come from the
  // handler.
  ASSERT_TRUE(orvik::writeIarmTemp(o.con, o.iarm, o.run.magnetizingMode));
  script({text("Y")});
  ASSERT_TRUE(run(orvik::deleteHandler)) << exhausted;
  EXPECT_EQ(o.iarm.iarmDataPresent, 0);
  EXPECT_EQ(o.run.currentDirection, 1);
  EXPECT_EQ(o.iarm.rows[0].modulus, 0.0f);
  EXPECT_EQ(o.iarm.directionDone[0], 0);
  EXPECT_EQ(o.run.restartRequest, 1);
  // The file is read back and parsed, because clearing the table in memory alone would leave the
  // old rows on disk.
  std::ifstream in(o.iarm.tempPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  orvik::IarmTempContent content;
  std::string why;
  ASSERT_TRUE(orvik::parseIarmTemp(ss.str(), &content, &why)) << why;
  EXPECT_EQ(content.specimenName, "");
  EXPECT_EQ(content.rows[0].modulus, 0.0f);
}

// The stored volume is 10 ccm, and accepting 5 doubles the holder values, for example from 2.0e-5
// to 4.0e-5. Each refused entry must leave volume and holder values alone, or the final factor
// would come out different.
TEST_F(HandlerTest, VolumeEntryRefusesBadEntriesAndRescalesTheHolder) {
  // Each refused entry is answered and asked again; nothing is stored meanwhile.
  const std::vector<std::string> refused = {
      "0.009", "15.51", "\n", "-3", std::string(200, '1'), "abc", "1,5",
  };
  std::vector<orvik_testing::Keys> steps;
  for (const std::string& entry : refused) {
    // The lone line break stands for an empty entry and must not get a second one, which would
    // count as a further answer.
    steps.push_back(text(entry == "\n" ? "\n" : entry + "\n"));
  }
  steps.push_back(text("5\n"));
  script(steps);
  writeCfg();
  ASSERT_TRUE(run(orvik::volumeHandler)) << exhausted;

  // One screen is kept per wait, so shots[i] shows what the operator saw just before entry i,
  // after the answer to entry i - 1.
  ASSERT_EQ(shots.size(), refused.size() + 1);
  EXPECT_EQ(shots[0].row(20), " Enter specimen volume [ccm] ?");
  // After an out-of-range value the entry is asked again on a cleared row 20.
  EXPECT_EQ(shots[1].row(20), " Enter specimen volume [ccm] ?") << shots[1].dump();
  EXPECT_EQ(shots[1].row(21), "");
  // Too long to be a number, or not a number: the line entry itself asks again.
  EXPECT_EQ(shots[5].row(21), "Redo from start") << shots[5].dump();
  EXPECT_EQ(shots[5].row(22), "?");

  EXPECT_EQ(o.params.specimenVolume, 5.0f);
  EXPECT_FLOAT_EQ(o.params.holderStd[0], 4.0e-5f);
  EXPECT_FLOAT_EQ(o.params.holderAuto[0][0], 3.0e-4f);
  EXPECT_EQ(o.run.restartRequest, 1);
  // The values are checked in the file as well as in memory, since the handler has to store what
  // it rescaled.
  const config::ParameterSet stored = storedParameters();
  EXPECT_EQ(stored.specimenVolume, 5.0f);
  EXPECT_FLOAT_EQ(stored.holderStd[0], 4.0e-5f);
  EXPECT_EQ(row(6).substr(0, 6), "  5.00");
}

// Each question repeats until its own value is accepted: 4.9 and 20.01 fail before 5, then 0.5 and
// 16.1 fail before 16. The four refusals give the four bells.
TEST_F(HandlerTest, StandardRangesAndGainOne) {
  script(
      {text("4.9\n"), text("20.01\n"), text("5\n"), text("0.5\n"), text("16.1\n"), text("16\n")});
  writeCfg();
  ASSERT_TRUE(run(orvik::standardHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 6u);
  EXPECT_EQ(shots[0].row(21), " Enter Calibration Standard Magnetization [A/m] ?");
  EXPECT_EQ(shots[3].row(22), " Enter Calibration Standard Volume [ccm]        ?");
  EXPECT_EQ(bells(), 4);

  EXPECT_EQ(o.params.calStdMagnetization, 5.0f);
  EXPECT_EQ(o.params.calStdVolume, 16.0f);
  // A new standard sets the gain in use to 1, and both stored gains with it, so neither speed
  // keeps its old calibration.
  EXPECT_EQ(o.params.gain, 1.0f);
  const config::ParameterSet stored = storedParameters();
  EXPECT_EQ(stored.gainHigh, 1.0f);
  EXPECT_EQ(stored.gainLow, 1.0f);
  // The phases stay; only the gains mark the instrument as not calibrated.
  EXPECT_EQ(stored.phaseHigh, -36.0f);
  EXPECT_EQ(row(16).substr(0, 13), " Gain   1.000");
  EXPECT_EQ(o.run.restartRequest, 1);
}

// Together with the accepted 5 and 16 of the test before, this shows that both ends of each range
// are allowed: 5 to 20 A/m and 1 to 16 ccm.
TEST_F(HandlerTest, StandardAcceptsTheUpperAndLowerEnds) {
  script({text("20\n"), text("1\n")});
  writeCfg();
  ASSERT_TRUE(run(orvik::standardHandler)) << exhausted;
  EXPECT_EQ(shots.size(), 2u);
  EXPECT_EQ(o.params.calStdMagnetization, 20.0f);
  EXPECT_EQ(o.params.calStdVolume, 1.0f);
}

// The key steps the holder from manual (2) to automatic (0), semi-automatic (1) and manual again.
// The first two need a specimen type, so only F7 or F8 ends the wait and the "x" is passed over.
TEST_F(HandlerTest, HolderKeyFromManualAsksForTheSpecimenType) {
  useHolder(2);
  script({text("x"), fkey(7)});
  ASSERT_TRUE(run(orvik::holderHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 2u);
  const orvik_testing::Shot& ask = shots[0];
  EXPECT_EQ(ask.row(9).substr(0, 5), " Auto") << ask.dump();
  EXPECT_EQ(ask.row(21), " *** Auto Holder is selected");
  EXPECT_EQ(ask.row(22), " --> Select Specimen Type");
  EXPECT_EQ(ask.row(25),
            " 1       2       3       4       5       6       7  Cyl  8  Cub  9      10");
  EXPECT_EQ(o.params.holderType, 0.0f);
  EXPECT_EQ(o.params.specimenType, 0.0f);
  EXPECT_EQ(o.run.layoutPositions, 3);
  EXPECT_EQ(o.run.restartRequest, 1);
  // The scrolling region has to start at row 1 again once the question is over.
  EXPECT_EQ(o.con.regionTop, 1);
  // Not written: the next write stores it.
  EXPECT_FALSE(fs::exists("PARVX3.CFG"));
}

// The manual holder has no question about the specimen type, so the handler must finish without a
// single wait. The layout goes from three positions to four.
TEST_F(HandlerTest, HolderKeyFromSemiAutoGivesManualWithoutAQuestion) {
  useHolder(1);
  ASSERT_TRUE(run(orvik::holderHandler)) << exhausted;
  EXPECT_TRUE(shots.empty());
  EXPECT_EQ(o.params.holderType, 2.0f);
  EXPECT_EQ(o.run.layoutPositions, 4);
  EXPECT_EQ(row(9).substr(0, 7), " Manual");
}

TEST_F(HandlerTest, CubeIsChosenAfterYes) {
  useHolder(0);  // Auto gives SemiAuto
  // It starts as false so that the true found afterwards is known to come from the holder change.
  o.run.manipulatorReady = false;
  script({fkey(8), text("?"), text("y")});
  ASSERT_TRUE(run(orvik::holderHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0].row(21), " *** SemiAuto Holder is selected") << shots[0].dump();
  EXPECT_EQ(shots[1].row(21), " --> Do you really measure CUBIC specimen [Y/N] ?");
  // The labels of F7 and F8 are blanked while the Y/N question is open, because the choice between
  // them has already been made.
  EXPECT_EQ(shots[1].row(25).substr(48, 16), " 7       8      ");
  EXPECT_EQ(bells(), 1);  // the "?"
  EXPECT_EQ(o.params.holderType, 1.0f);
  EXPECT_TRUE(o.run.manipulatorReady);
  EXPECT_EQ(o.params.specimenType, 1.0f);
  EXPECT_EQ(row(10).substr(0, 5), " Cube");
}

// The cube is the earlier type here. Answering no to the cubic question must leave that type as it
// was and not fall back to the cylinder.
TEST_F(HandlerTest, CubeAnsweredNoKeepsTheSpecimenType) {
  useHolder(0);
  o.params.specimenType = 1;
  script({fkey(8), text("N")});
  ASSERT_TRUE(run(orvik::holderHandler)) << exhausted;
  EXPECT_EQ(o.params.specimenType, 1.0f);
  EXPECT_EQ(row(10).substr(0, 5), " Cube");
}

TEST_F(HandlerTest, SpeedAnsweredNoStillWritesAndRedraws) {
  connect();
  answerAll("");
  script({text("k"), text("N")});
  ASSERT_TRUE(run(orvik::speedHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].row(20), " *** Warning : Changing the speed will zero holder values");
  EXPECT_EQ(shots[0].row(21), " --> Change the speed [Y/N] ?");
  EXPECT_EQ(bells(), 1);
  // After a no, no command may reach the instrument, so its speed and the stored speed still
  // agree.
  EXPECT_TRUE(peer.commands().empty());
  EXPECT_EQ(o.params.rotationSpeed, 0.0f);
  EXPECT_EQ(o.params.holderStd[0], 2.0e-5f);
  // This test writes no PARVX3.CFG itself, so finding one that parses shows that the handler wrote
  // it even after a no.
  EXPECT_EQ(storedParameters().rotationSpeed, 0.0f);
  EXPECT_EQ(row(3).substr(0, 16), " Current setting");
  EXPECT_EQ(o.run.restartRequest, 1);
}

// Gain and phase belong to a speed, so the change loads the low-speed pair 71.5 and 73.5. The
// holder values are zeroed in the file too, as the warning says.
TEST_F(HandlerTest, SpeedAnsweredYesSwitchesTheConstantsAndZeroesTheHolder) {
  connect();
  answerAll("");
  script({text("y")});
  ASSERT_TRUE(run(orvik::speedHandler)) << exhausted;
  ASSERT_EQ(peer.commands(), std::vector<std::string>{"l"});
  EXPECT_EQ(o.params.rotationSpeed, 1.0f);
  EXPECT_EQ(o.params.gain, 71.5f);
  EXPECT_EQ(o.params.phase, 73.5f);
  EXPECT_EQ(o.run.speedLetter, " L");
  const config::ParameterSet stored = storedParameters();
  EXPECT_EQ(stored.rotationSpeed, 1.0f);
  EXPECT_EQ(stored.holderStd[0], 0.0f);
  EXPECT_EQ(stored.holderAuto[0][0], 0.0f);
  EXPECT_EQ(stored.holderAuto[2][1], 0.0f);
  EXPECT_EQ(row(16).substr(0, 27), " Gain  71.500 Phase  +73.50");

  // And back to high speed.
  script({text("Y")});
  o.run.restartRequest = 0;
  // The second run starts from the state the first one left, with low speed set, and therefore has
  // to send "h" and bring back the high-speed gain of 6.75.
  ASSERT_TRUE(run(orvik::speedHandler)) << exhausted;
  EXPECT_EQ(peer.commands().back(), "h");
  EXPECT_EQ(o.params.gain, 6.75f);
  EXPECT_EQ(o.run.speedLetter, " H");
}

}  // namespace
