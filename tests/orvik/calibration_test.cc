// The calibration against the standard: the phase and gain found from one reading,
// the acceptance test of each speed, and the handler's paths on a scripted
// instrument: saved, not saved, refused, stopped, and a reply with zero readings.

#include "orvik/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orvik/handlers.h"
#include "tests/orvik/settings_fixture.h"

namespace {

using orvik_testing::HandlerTest;
using orvik_testing::text;

// A standard of 10 A/m in 10 ccm read at high speed with phase -36.02 and gain 6.751.
constexpr const char* kStandardReading = "GR4M* -0871 +1198 A4  0.1%";

// The phase is the angle of the pair seen from the second reading, atan2(first, second) in
// degrees, and the gain is the third argument over the modulus, here 100 / 4 = 25. The pairs lie
// on the axes, so the phase can be compared exactly.
TEST(Calibration, PhaseOfEachQuadrant) {
  struct Case {
    float first;
    float second;
    float phase;
  };
  const float r = 4;
  for (const Case& c : {Case{0, r, 0}, Case{r, 0, 90}, Case{0, -r, 180}, Case{-r, 0, -90}}) {
    const orvik::CalibrationConstants k = orvik::calibrationFromReadings(c.first, c.second, 100);
    EXPECT_EQ(k.phase, c.phase) << c.first << ", " << c.second;
    EXPECT_FLOAT_EQ(k.gain, 25.0f) << c.first << ", " << c.second;
  }
}

// A zero pair has no modulus to divide by. The gain must still come out finite, because it goes on
// to the acceptance test, and that test must refuse it at both speeds.
TEST(Calibration, ZeroReadingsGiveAGainNoReferenceAccepts) {
  const orvik::CalibrationConstants k = orvik::calibrationFromReadings(0, 0, 100);
  EXPECT_TRUE(std::isfinite(k.gain));
  EXPECT_EQ(k.phase, 0.0f);
  EXPECT_FALSE(orvik::calibrationAccepted(k.gain, k.phase, 0));
  EXPECT_FALSE(orvik::calibrationAccepted(k.gain, k.phase, 1));
}

// High speed (0) is judged against gain 6.8 and phase -38, low speed (1) against 72 and 72. A gain
// may be 15 % off and a phase 25 degrees, the bounds themselves included.
TEST(Calibration, AcceptanceBoundsOfBothSpeeds) {
  // The limits are about 5.78 and 7.82 at high speed, 61.2 and 82.8 at low speed. The cases step
  // one float beyond them with nextafter, so calibrationAccepted has to arrive at these very float
  // values.
  const float lowHigh = 0.85f * 6.8f;
  const float highHigh = 1.15f * 6.8f;
  const float lowLow = 0.85f * 72.0f;
  const float highLow = 1.15f * 72.0f;
  struct Case {
    float gain;
    float phase;
    float speed;
    bool accepted;
  };
  const Case cases[] = {
      {6.8f, -38.0f, 0, true},
      {6.8f, -13.0f, 0, true},  // difference exactly 25
      {6.8f, -12.9f, 0, false},
      {6.8f, -63.0f, 0, true},
      {6.8f, -63.1f, 0, false},
      {lowHigh, -38.0f, 0, true},
      {std::nextafter(lowHigh, 0.0f), -38.0f, 0, false},
      {highHigh, -38.0f, 0, true},
      {std::nextafter(highHigh, 100.0f), -38.0f, 0, false},
      {6.8f, -13.0f, 1, false},  // difference 85 at low speed
      {72.0f, 72.0f, 1, true},
      {72.0f, 97.0f, 1, true},
      {72.0f, 47.0f, 1, true},
      {72.0f, 97.1f, 1, false},
      {lowLow, 72.0f, 1, true},
      {std::nextafter(lowLow, 0.0f), 72.0f, 1, false},
      {highLow, 72.0f, 1, true},
      {std::nextafter(highLow, 1000.0f), 72.0f, 1, false},
      {72.0f, 72.0f, 0, false},
      // The difference is not taken modulo 360.
      {6.8f, 322.0f, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvik::calibrationAccepted(c.gain, c.phase, c.speed), c.accepted)
        << "gain " << c.gain << " phase " << c.phase << " speed " << c.speed;
  }
}

// Starts from a written file whose high-speed gain is 1, far from the 6.75 that the standard
// reading yields, so a saved result is told from an untouched one. The text is read after
// writeCfg, since later tests compare the whole file with it.
class CalibrationRun : public HandlerTest {
 protected:
  CalibrationRun() {
    connect();
    mainMenuKeys();
    // gain is the value in use and gainHigh the stored one for high speed. Both are set so that
    // memory and file agree at the start.
    o.params.gainHigh = 1;
    o.params.gain = 1;
    writeCfg();
    cfgBefore = cfgText();
  }
  std::string cfgBefore;
};

TEST_F(CalibrationRun, SavedValuesAreWrittenAndReadBack) {
  answerAll(kStandardReading);
  o.link.timeCode = "-??";
  // A leftover time code, so that the blanks expected below show that the run cleared it.
  script({text("x"), text("y")});
  // "x" answers neither yes nor no, so the question stays and takes a second key: two shots, yet
  // one bell in the whole run.
  ASSERT_TRUE(run(orvik::calibrationHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 2u);
  const orvik_testing::Shot& check = shots[0];
  // The reply holds -8.71 and 11.98, modulus 14.81. Then 10 A/m x 10 ccm / 14.81 = 6.751, and
  // atan2(-8.71, 11.98) is -36.02 degrees.
  EXPECT_EQ(check.row(19), " Gain   6.751 Phase  -36.02") << check.dump();
  // With the new constants the standard reads about 0 and its magnetization.
  EXPECT_EQ(check.row(21).substr(0, 5), " CAL:");
  EXPECT_EQ(check.row(21).substr(12), " +10.00  E+0");
  EXPECT_EQ(check.row(23), " Save new values [Y/N] ?");
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(o.link.timeCode, "   ");
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"\x1a", "g"}));

  const config::ParameterSet stored = storedParameters();
  EXPECT_NEAR(stored.gainHigh, 6.7515f, 0.0005f);
  EXPECT_NEAR(stored.phaseHigh, -36.02f, 0.01f);
  // A calibration at high speed must leave the stored constants of the low speed as they were.
  EXPECT_EQ(stored.gainLow, 71.5f);
  EXPECT_EQ(stored.phaseLow, 73.5f);
  // In memory the values as the file holds them; the volume is the specimen's again.
  EXPECT_EQ(o.params.gain, stored.gainHigh);
  EXPECT_EQ(o.params.phase, stored.phaseHigh);
  EXPECT_EQ(o.params.specimenVolume, 10.0f);
  EXPECT_EQ(o.run.restartRequest, 1);
  EXPECT_EQ(row(16).substr(0, 27), " Gain   6.751 Phase  -36.02");
}

// An instrument that an earlier step left in repeat mode measures the standard in
// single measurement: Esc first, as the repeat key ends repeat mode.
TEST_F(CalibrationRun, InstrumentLeftInRepeatModeIsPutBackFirst) {
  answerAll(kStandardReading);
  peer.addRawReply("\x1b", "\x1aQ\r");
  o.run.instrumentRepeating = true;
  script({text("n")});
  ASSERT_TRUE(run(orvik::calibrationHandler)) << exhausted;
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"\x1a", "\x1b", "g"}));
  EXPECT_FALSE(o.run.instrumentRepeating);
}

TEST_F(CalibrationRun, NotSavedRestoresTheStoredValues) {
  answerAll(kStandardReading);
  o.params.holderType = 0;  // chosen with F7, not yet written: stays
  script({text("n")});
  ASSERT_TRUE(run(orvik::calibrationHandler)) << exhausted;
  EXPECT_EQ(cfgText(), cfgBefore);
  // The constants in use go back to the file's values, while the holder type below keeps its
  // unsaved change: a refusal by the user does not reload the whole parameter set.
  EXPECT_EQ(o.params.gain, 1.0f);
  EXPECT_EQ(o.params.phase, -36.0f);
  EXPECT_EQ(o.params.holderType, 0.0f);
  EXPECT_EQ(o.run.restartRequest, 1);
}

TEST_F(CalibrationRun, RefusedAtHighSpeedLeavesTheLowSpeedAlone) {
  // A gain other than the initial 1 is written first. Otherwise the reset to 1 expected below
  // could not be told from a file that nobody touched.
  o.params.gainHigh = 6.75f;
  o.params.gain = 6.75f;
  writeCfg();
  // The modulus is 14.81 again, so the gain of about 6.75 is acceptable and the phase alone causes
  // the refusal.
  answerAll("GR4M* +0000 +1481 A4  0.1%");  // phase 0: 38 from the reference
  script({text(" ")});
  ASSERT_TRUE(run(orvik::calibrationHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].row(21), " ### Calibration error") << shots[0].dump();
  EXPECT_EQ(shots[0].row(23), " --> Press any key to continue");
  EXPECT_EQ(bells(), 1);
  const config::ParameterSet stored = storedParameters();
  // A refused calibration puts the gain of the current speed to 1, in the file and in memory, and
  // keeps its phase.
  EXPECT_EQ(stored.gainHigh, 1.0f);
  EXPECT_EQ(stored.phaseHigh, -36.0f);
  EXPECT_EQ(stored.gainLow, 71.5f);
  EXPECT_EQ(stored.phaseLow, 73.5f);
  EXPECT_EQ(o.params.gain, 1.0f);
  EXPECT_EQ(o.params.gainLow, 71.5f);
  EXPECT_EQ(o.run.restartRequest, 1);
}

TEST_F(CalibrationRun, HighSpeedResultIsRefusedAtLowSpeed) {
  o.params.rotationSpeed = 1;
  o.params.gainHigh = 6.75f;
  // At low speed the values in use are copies of gainLow and phaseLow, so they are set to match
  // the stored pair.
  o.params.gain = 71.5f;
  o.params.phase = 73.5f;
  writeCfg();
  // Gain 6.751 is far below the low-speed limit of 61.2 and phase -36 is 108 from 72, so the
  // reading fails on both counts.
  answerAll(kStandardReading);
  script({text(" ")});
  ASSERT_TRUE(run(orvik::calibrationHandler)) << exhausted;
  const config::ParameterSet stored = storedParameters();
  EXPECT_EQ(stored.gainLow, 1.0f);
  EXPECT_EQ(stored.phaseLow, 73.5f);
  EXPECT_EQ(stored.gainHigh, 6.75f);
  EXPECT_EQ(stored.phaseHigh, -36.0f);
}

TEST_F(CalibrationRun, ZeroReadingsFailWithoutDividingByZero) {
  answerAll("GR4M* +0000 +0000 A4  0.1%");
  script({text(" ")});
  ASSERT_TRUE(run(orvik::calibrationHandler)) << exhausted;
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].row(21), " ### Calibration error") << shots[0].dump();
  EXPECT_EQ(storedParameters().gainHigh, 1.0f);
  EXPECT_EQ(o.params.gain, 1.0f);
}

TEST_F(CalibrationRun, StoppedMeasurementChangesNothing) {
  struct Case {
    const char* name;
    const char* reply;  // nullptr: no reply at all
    bool esc;           // Esc pressed while the reply is awaited
  };
  for (const Case& c : {Case{"time-out", nullptr, false},
                        Case{"instrument error", "GR4M*#E", false}, Case{"Esc", nullptr, true}}) {
    // Each case gets its own peer, so replies and the command log do not carry over from the case
    // before.
    platform::ScriptedPeer silent;
    plat.setPeer(&silent);
    silent.addReply("\x1a", "Normal time");
    // Without a reply to "g" the wait runs until the time-out, or until Esc ends it.
    if (c.reply != nullptr) {
      silent.addReply("g", c.reply);
    }
    if (c.esc) {
      silent.addReply("\x1b", "Stop");
      // The clock runs on from case to case, so the key is timed from now, two seconds into the
      // run.
      plat.pressKeyAt(plat.now() + 2, platform::kKeyEsc);
    }
    o.run.restartRequest = 0;
    ASSERT_TRUE(run(orvik::calibrationHandler)) << c.name << ": " << exhausted;
    EXPECT_EQ(cfgText(), cfgBefore) << c.name;
    EXPECT_EQ(o.params.gain, 1.0f) << c.name;
    EXPECT_EQ(o.params.phase, -36.0f) << c.name;
    EXPECT_EQ(o.params.specimenVolume, 10.0f) << c.name;
    // A stopped measurement asks for no restart, unlike a saved, declined or refused one, which
    // sets 1.
    EXPECT_EQ(o.run.restartRequest, 0) << c.name;
    // The main menu goes on as it was.
    EXPECT_EQ(label(5), " KEY5") << c.name;
    EXPECT_TRUE(enabled(5)) << c.name;
    EXPECT_TRUE(enabled(10)) << c.name;
    EXPECT_FALSE(o.run.showStartLabel) << c.name;
    EXPECT_EQ(silent.commands().back(), c.esc ? "\x1b" : "g") << c.name;
    // The shared peer goes back before silent leaves its scope, as the platform was given a
    // pointer to it.
    plat.setPeer(&peer);
  }
}

TEST_F(CalibrationRun, OtherKeysWaitWhileTheStandardIsMeasured) {
  // F8 pressed during the measurement must not change the speed under it.
  peer.addReply("\x1a", "Normal time");
  // The reply takes 5 seconds, so the key pressed at 2 falls within the wait. F8 is bound to a
  // counter, which would show a run even if the handler ended normally.
  peer.addReply("g", kStandardReading, 5.0);
  int speedKeyRuns = 0;
  console::bindKey(o.con, 8, [&speedKeyRuns] { ++speedKeyRuns; });
  plat.pressKeyAt(2.0, platform::kKeyF1 + 7);
  script({text("N")});
  ASSERT_TRUE(run(orvik::calibrationHandler)) << exhausted;
  EXPECT_EQ(speedKeyRuns, 0);
}

}  // namespace
