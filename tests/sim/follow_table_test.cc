// The demo's magnetizing sequence follows the step that the measuring program
// is at, as its recovery table IARM6.TMP shows it, and a field set by hand holds
// until "auto".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/control.h"
#include "sim/engine.h"
#include "sim/physics.h"

namespace {

// IARM6.TMP as the program writes it: name, fields, mode, twelve rows; rows in
// saved hold a modulus.
std::string table(int mode, const std::vector<int>& saved, const char* eol = "\r\n") {
  std::string t = std::string("ROCK-1") + eol + "  2500    20" + eol;
  t += " " + std::to_string(mode) + " " + eol;
  for (int r = 1; r <= 12; ++r) {
    bool in = false;
    for (int s : saved) {
      in = in || s == r;
    }
    char row[80];
    std::snprintf(row, sizeof row, "%2d  %s%s", r,
                  in ? " 27.50E-01  12.50E-02  50.00E-03  27.53E-01 "
                     : "  0.00E+00   0.00E+00   0.00E+00   0.00E+00 ",
                  in ? "    3    1" : "    0    0");
    t += std::string(row) + eol;
  }
  return t;
}

TEST(FollowTable, NextStepOfTheTable) {
  struct Case {
    std::string text;
    int step;
    sim::MagnetizingMode mode;
  };
  const Case cases[] = {
      {table(1, {}), 1, sim::MagnetizingMode::A},
      {table(1, {1, 2, 3, 4}), 5, sim::MagnetizingMode::A},
      {table(1, {1, 2, 3, 4}, "\n"), 5, sim::MagnetizingMode::A},
      {table(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 12, sim::MagnetizingMode::A},
      {table(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 1, sim::MagnetizingMode::A},
      // The next step is after the highest saved one, as the program offers it.
      {table(1, {1, 2, 7}), 8, sim::MagnetizingMode::A},
      // Mode B keeps direction k in row 2k - 1.
      {table(2, {1, 3, 5}), 4, sim::MagnetizingMode::B},
      {table(3, {1, 2, 3}), 4, sim::MagnetizingMode::C},
      {table(4, {1, 3, 5}), 1, sim::MagnetizingMode::D},
      {table(4, {1}), 2, sim::MagnetizingMode::D},
  };
  for (const Case& c : cases) {
    sim::MagnetizingMode mode = sim::MagnetizingMode::C;
    EXPECT_EQ(sim::nextStepOfTable(c.text, &mode), c.step) << c.text;
    EXPECT_EQ(mode, c.mode) << c.text;
  }
}

TEST(FollowTable, NoStepFromWhatIsNoTable) {
  const std::string good = table(1, {1, 2});
  std::string shortTable = good.substr(0, good.rfind("12  "));
  std::string badMode = good;
  badMode.replace(badMode.find(" 1 \r\n"), 3, " 5 ");
  std::string text = good;
  text.replace(text.find("27.53E-01"), 9, "27.5xE-01");
  std::string nan = good;
  nan.replace(nan.find("27.53E-01"), 9, "      nan");
  const std::string cases[] = {"", "\r\n", shortTable, badMode, text, nan, std::string(3000, '7')};
  for (const std::string& c : cases) {
    sim::MagnetizingMode mode = sim::MagnetizingMode::B;
    EXPECT_EQ(sim::nextStepOfTable(c, &mode), 0) << c;
    EXPECT_EQ(mode, sim::MagnetizingMode::B);
  }
}

class FollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimConfig c;
    c.holder = sim::Holder::Auto;
    sim::initInstrument(inst, c);
  }
  // One whole automatic set: init, then three positions.
  void measureSet() {
    send("\x1a");
    send("ry");
    for (int p = 1; p <= 3; ++p) {
      send("g");
      send("iwtr");
    }
  }
  void send(std::string_view bytes) {
    sim::hostBytes(inst, 0, bytes);
    (void)sim::takeOutput(inst, 0);
  }
  sim::Vec3 field(int direction, bool anti) const {
    return sim::magnetizedRemanence(inst.config.anisotropy, direction, anti);
  }
  sim::Instrument inst;
};

TEST_F(FollowTest, EachMeasurementIsInTheFieldOfTheTablesStep) {
  // Four steps saved: the program measures step 5, direction 3.
  sim::noteRecoveryTable(inst, table(1, {1, 2, 3, 4}));
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, field(3, false));
  // Killed and measured again: still step 5, not the next step of a count.
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, field(3, false));
  EXPECT_EQ(inst.step, 5);
  // Saved: the table has row 5, the next set is the antiparallel step.
  sim::noteRecoveryTable(inst, table(1, {1, 2, 3, 4, 5}));
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, field(3, true));
  // The table's mode counts, whatever the simulator was started with.
  sim::noteRecoveryTable(inst, table(2, {1, 3}));
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, field(3, false));
  EXPECT_EQ(inst.config.mode, sim::MagnetizingMode::B);
}

TEST_F(FollowTest, WithoutATableTheDemoCountsCompleteSets) {
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, field(1, false));
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, field(1, true));
  sim::noteRecoveryTable(inst, "");
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, field(2, false));
}

TEST_F(FollowTest, ByHandHoldsUntilAuto) {
  sim::noteRecoveryTable(inst, table(1, {1, 2, 3, 4}));
  EXPECT_EQ(sim::runControl(inst, "magnetize 3").text.substr(0, 2), "ok");
  sim::noteRecoveryTable(inst, table(1, {1, 2, 3, 4, 5}));
  measureSet();
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, field(3, false));
  // The standard goes in for a calibration and stays there.
  EXPECT_EQ(sim::runControl(inst, "load standard").text, "ok load standard");
  measureSet();
  EXPECT_EQ(inst.config.load, sim::Load::Standard);
  EXPECT_EQ(sim::runControl(inst, "auto").text, "ok auto: step 6, direction 3 antiparallel");
  EXPECT_EQ(inst.config.load, sim::Load::Specimen);
  EXPECT_EQ(inst.config.specimenRemanence, field(3, true));
  // A remanence by components holds as well.
  (void)sim::runControl(inst, "specimen 1 2 3");
  measureSet();
  EXPECT_EQ(inst.config.specimenRemanence, (sim::Vec3{1, 2, 3}));
  EXPECT_EQ(sim::runControl(inst, "demo on").text, "ok demo on");
  EXPECT_EQ(inst.config.specimenRemanence, field(3, true));
}

TEST_F(FollowTest, ShowTellsWhatAPersonSees) {
  sim::noteRecoveryTable(inst, table(1, {1, 2, 3, 4}));
  measureSet();
  EXPECT_EQ(sim::runControl(inst, "fault late 5 g").text.substr(0, 2), "ok");
  EXPECT_EQ(sim::runControl(inst, "show").text,
            "ok holder     the specimen, 10 ccm | specimen   magnetized in direction 3 | "
            "remanence  0.05 -0.1 2.25 A/m | sequence   auto, step 5 of mode A (orvik's "
            "IARM6.TMP) | next       position 1, high speed, normal time, range auto | "
            "faults     late 5 s on g");
  (void)sim::runControl(inst, "load standard");
  (void)sim::runControl(inst, "fault clear");
  const std::string shown = sim::runControl(inst, "show").text;
  EXPECT_NE(shown.find("holder     the standard, 10 A/m in 10 ccm"), std::string::npos) << shown;
  EXPECT_NE(shown.find("sequence   held by hand until auto"), std::string::npos) << shown;
  EXPECT_NE(shown.find("faults     none waiting"), std::string::npos) << shown;
}

}  // namespace
