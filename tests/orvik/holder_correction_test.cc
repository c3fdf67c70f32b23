// The holder correction on a scripted instrument: the one position of the standard
// holder, the three of the automatic holder set by hand or by the manipulator, the
// limit of the holder values, the save question and the stopped runs; and a whole
// calibration and holder correction against the simulated instrument.

#include "orvik/holder_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orvik/calibration.h"
#include "orvik/correction.h"
#include "orvik/handlers.h"
#include "picture/picture.h"
#include "sim/engine.h"
#include "tests/orvik/settings_fixture.h"

namespace {

using orvik_testing::HandlerTest;
using orvik_testing::text;

// An empty holder's reading: 0.0001 and -0.0001 instrument units.
constexpr const char* kHolderReading = "GR0M* +0100 -0100 A0  0.1%";

class HolderRun : public HandlerTest {
 protected:
  HolderRun() {
    connect();
    mainMenuKeys();
    writeCfg();
    cfgBefore = cfgText();
  }
  // The pair the program makes of a reading with the current constants.
  orvik::CorrectionState corrected(float first, float second) const {
    orvik::CorrectionState work;
    orvik::correctPhaseGain(work, first, second, o.params);
    return work;
  }
  std::string cfgBefore;
};

TEST(HolderCorrection, LimitIsNotReachedAtExactly0_0002) {
  // A gain that makes the pair's modulus exactly the limit, and the next one above.
  config::ParameterSet p;
  p.specimenVolume = 1;
  p.phase = 0;
  p.gain = 100;
  orvik::CorrectionState work;
  for (int i = 0; i < 64; ++i) {
    orvik::correctPhaseGain(work, 2e-6f, 0, p);
    if (work.pairModulus == orvik::kHolderValueLimit) {
      break;
    }
    p.gain = std::nextafter(p.gain, work.pairModulus < orvik::kHolderValueLimit ? 200.0f : 0.0f);
  }
  ASSERT_EQ(work.pairModulus, orvik::kHolderValueLimit);
  EXPECT_FALSE(orvik::holderValueTooHigh(work.pairModulus));
  EXPECT_TRUE(orvik::holderValueTooHigh(std::nextafter(work.pairModulus, 1.0f)));
}

TEST_F(HolderRun, ManualHolderMeasuresOnePositionAndSavesIt) {
  answerAll(kHolderReading);
  o.link.timeCode = "-??";
  script({text("q"), text("Y")});
  ASSERT_TRUE(run(orvik::holderCorrectionHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 2u);
  const orvik_testing::Shot& ask = shots[0];
  orvik::CorrectionState want = corrected(0.0001f, -0.0001f);
  orvik::normalizePair(want, 0);
  const std::string scaled = picture::formatPicture(
      "  +##.## +##.##  E+#", {want.mantissaA, want.mantissaB, want.scaleCounter - 5});
  EXPECT_EQ(ask.row(20), " Holder correction                          H0" + scaled) << ask.dump();
  EXPECT_EQ(ask.row(21), "");
  EXPECT_EQ(ask.row(23), " Save new values [Y/N] ?");
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(o.link.timeCode, "   ");
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"\x1a", "g", "i"}));

  const config::ParameterSet stored = storedParameters();
  EXPECT_NEAR(stored.holderStd[0], want.componentA, 1e-9f);
  EXPECT_NEAR(stored.holderStd[1], want.componentB, 1e-9f);
  EXPECT_EQ(stored.holderAuto, o.params.holderAuto);
  EXPECT_EQ(o.params.holderStd[0], want.componentA);
  EXPECT_EQ(o.run.restartRequest, 1);
}

// An instrument that an earlier step left in repeat mode measures the holder in
// single measurement: Esc first, as the repeat key ends repeat mode.
TEST_F(HolderRun, InstrumentLeftInRepeatModeIsPutBackFirst) {
  answerAll(kHolderReading);
  peer.addRawReply("\x1b", "\x1aQ\r");
  o.run.instrumentRepeating = true;
  script({text("n")});
  ASSERT_TRUE(run(orvik::holderCorrectionHandler)) << exhausted;
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"\x1a", "\x1b", "g", "i"}));
  EXPECT_FALSE(o.run.instrumentRepeating);
}

TEST_F(HolderRun, AnsweredNoKeepsEveryStoredValue) {
  answerAll(kHolderReading);
  const config::ParameterSet before = o.params;
  script({text("n")});
  ASSERT_TRUE(run(orvik::holderCorrectionHandler)) << exhausted;
  EXPECT_EQ(o.params.holderStd, before.holderStd);
  EXPECT_EQ(o.params.holderAuto, before.holderAuto);
  EXPECT_EQ(cfgText(), cfgBefore);
  EXPECT_EQ(o.run.restartRequest, 1);
}

TEST_F(HolderRun, ValuesAboveTheLimitAreWarnedAbout) {
  answerAll("GR4M* +0100 +0000 A4  0.1%");  // 1 unit: 0.675 A/m
  script({text("Y")});
  ASSERT_TRUE(run(orvik::holderCorrectionHandler)) << exhausted;
  EXPECT_EQ(shots[0].row(23), " Warning : New values are too high, save them anyway [Y/N] ?");
  EXPECT_NEAR(storedParameters().holderStd[0], corrected(1, 0).componentA, 1e-5f);
}

TEST_F(HolderRun, SemiAutoHolderWaitsForCarriageReturnBetweenPositions) {
  useHolder(1);
  answerAll(kHolderReading);
  script({text("x \x1b"), text("\n"), text("\n"), text("y")});
  ASSERT_TRUE(run(orvik::holderCorrectionHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(shots[0].row(23), " --> Set next Holder Position, press <CR> to continue")
      << shots[0].dump();
  EXPECT_EQ(shots[0].row(20).substr(44, 2), "H1");
  // Keys other than the carriage return are passed over.
  EXPECT_EQ(shots[1].row(23), shots[0].row(23));
  EXPECT_EQ(shots[1].row(21), "");
  EXPECT_EQ(shots[2].row(21).substr(44, 2), "H2") << shots[2].dump();
  // After the third position the question comes at once.
  EXPECT_EQ(shots[3].row(22).substr(44, 2), "H3") << shots[3].dump();
  EXPECT_EQ(shots[3].row(23), " Save new values [Y/N] ?");
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"\x1a", "g", "i", "g", "i", "g", "i"}));

  const config::ParameterSet stored = storedParameters();
  const orvik::CorrectionState want = corrected(0.0001f, -0.0001f);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(stored.holderAuto[static_cast<std::size_t>(k)][0], want.componentA, 1e-9f) << k;
  }
  EXPECT_EQ(stored.holderStd, o.params.holderStd);
}

TEST_F(HolderRun, AutoHolderMovesTheManipulatorRound) {
  useHolder(0);
  answerAll(kHolderReading);
  script({text("Y")});
  ASSERT_TRUE(run(orvik::holderCorrectionHandler)) << exhausted;
  std::vector<std::string> want = {"\x1a", "r", "y"};
  for (int k = 0; k < 3; ++k) {
    for (const char* c : {"g", "i", "w", "t", "r"}) {
      want.push_back(c);
    }
  }
  want.push_back("i");
  EXPECT_EQ(peer.commands(), want);
  EXPECT_EQ(shots[0].row(22).substr(44, 2), "H3") << shots[0].dump();
}

TEST_F(HolderRun, StoppedRunsStoreNothing) {
  struct Case {
    const char* name;
    int holderType;
    const char* command;  // the command that fails
    const char* reply;    // nullptr: no reply
    bool esc = false;     // Esc pressed while the reply is awaited
  };
  const Case cases[] = {
      {"measurement time-out", 2, "g", nullptr},
      {"no measurement reply", 2, "g", "OVERFLOW"},
      {"movement error", 0, "t", "#Error"},
      {"manipulator silent", 0, "y", nullptr},
      {"Esc", 2, "g", nullptr, true},
  };
  for (const Case& c : cases) {
    platform::ScriptedPeer faulty;
    plat.setPeer(&faulty);
    faulty.addReply("\x1a", "Normal time");
    // Each command has one answer: the fault for its command, else the usual.
    for (const char* command : {"g", "i", "r", "y", "w", "t"}) {
      if (std::string(command) != c.command) {
        faulty.addReply(command, std::string(command) == "g" ? kHolderReading : "Ok");
      }
    }
    if (c.esc) {
      faulty.addRawReply(c.command, "");
      faulty.addReply("\x1b", "Stop");
      plat.pressKeyAt(plat.now() + 2, platform::kKeyEsc);
    } else if (c.reply != nullptr) {
      faulty.addReply(c.command, c.reply);
    } else {
      faulty.addRawReply(c.command, "");
    }
    useHolder(c.holderType);
    mainMenuKeys();
    o.run.restartRequest = 0;
    ASSERT_TRUE(run(orvik::holderCorrectionHandler)) << c.name << ": " << exhausted << "\n"
                                                     << (shots.empty() ? "" : shots.back().dump());
    EXPECT_EQ(cfgText(), cfgBefore) << c.name;
    EXPECT_EQ(o.params.holderStd[0], 2.0e-5f) << c.name;
    EXPECT_EQ(o.params.holderAuto[0][0], 1.5e-4f) << c.name;
    EXPECT_EQ(o.run.restartRequest, 0) << c.name;
    EXPECT_TRUE(enabled(9)) << c.name;
    EXPECT_FALSE(enabled(10)) << c.name;
    EXPECT_FALSE(o.run.showStartLabel) << c.name;
    if (c.esc) {
      EXPECT_EQ(faulty.commands(), (std::vector<std::string>{"\x1a", "g", "\x1b"}));
    }
  }
  plat.setPeer(&peer);
}

// The simulated instrument with its own pick-up phase and gain and a holder of its
// own remanence: ORVIK calibrates against the standard, saves, measures the empty
// holder, saves; the parameter file then holds what the instrument really does, and
// a later reading of the empty holder is corrected to about zero.
TEST_F(HandlerTest, SimulatorCalibrationAndHolderCorrection) {
  sim::SimConfig config;
  config.model = sim::Model::Vx3;
  config.holder = sim::Holder::Manual;
  config.phaseHigh = -31.5;
  config.gainHigh = 7.2;
  config.holderStd = {0.0008, -0.0005};  // moment, A/m x ccm
  config.standardMagnetization = 10;
  config.standardVolume = 10;
  config.load = sim::Load::Standard;
  config.followDemo = false;
  useSimulator(config);
  connect();
  useHolder(2);
  o.params.gainHigh = 1;
  o.params.phaseHigh = 0;
  o.params.gain = 1;
  o.params.phase = 0;
  o.params.holderStd = {0, 0};
  writeCfg();

  script({text("Y")});
  ASSERT_TRUE(run(orvik::calibrationHandler)) << exhausted;
  config::ParameterSet stored = storedParameters();
  EXPECT_NEAR(stored.gainHigh, 7.2f, 0.01f);
  EXPECT_NEAR(stored.phaseHigh, -31.5f, 0.05f);

  sim::setLoad(simPeer->instrument, sim::Load::Empty);
  script({text("Y")});
  ASSERT_TRUE(run(orvik::holderCorrectionHandler)) << exhausted;
  stored = storedParameters();
  // A/m for the specimen volume of 10 ccm.
  EXPECT_NEAR(stored.holderStd[0], 0.00008f, 0.000002f);
  EXPECT_NEAR(stored.holderStd[1], -0.00005f, 0.000002f);

  // The next reading of the empty holder, with the holder values taken off.
  o.link.lastCommand = "g";
  ASSERT_TRUE(run([this] {
    ilink::sendCommand(o.link, "g");
    ilink::awaitReply(o.link);
  }));
  ASSERT_FALSE(o.link.formatError) << o.link.reply;
  orvik::CorrectionState work;
  orvik::correctPhaseGain(work, o.link.firstReading, o.link.secondReading, o.params);
  orvik::subtractHolder(work, o.params, 1);
  EXPECT_NEAR(work.componentA, 0.0f, 0.000002f);
  EXPECT_NEAR(work.componentB, 0.0f, 0.000002f);
}

}  // namespace
