// Position measurements, the calibration with the standard and series with their
// statistics, on a session started by hand with a scripted instrument.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "vx3test/vx3test.h"

namespace {

using vx3test::Vx3Test;

// Reads as x 1.84, y 13.67 and range digit 4 when parsed: the fields are counts, and a hundred
// counts make one unit here. Tests load it first so that a later refused reply has an earlier
// result it could wrongly overwrite or reuse.
constexpr const char* kResult = "GR4M* +0184 +1367 A4| 0.1%";

// Screen rows are compared without their trailing blanks; leading blanks stay, because the
// indentation is part of what is checked.
std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// The value is brought below 20 by dividing by ten, and the exponent counts the divisions. A
// single position starts at E(k-5): 25 with k 5 becomes 2.50 E+1. With k 4 the value is first
// multiplied by ten, so 0.1367 prints as 1.37 E-1. A series starts at E(k-6): 1367 with k 4 takes
// two divisions, giving 13.67 and E+0.
TEST(PositionLine, NormalisesAndPrints) {
  struct Case {
    const char* label;
    int position;
    float u, v, k;
    bool series;
    const char* text;
  };
  const Case cases[] = {
      {"divides once", 1, 25, 3, 5, false, "P1  +2.50  +0.30  modulus  2.52 E+1"},
      {"prescaled by the range", 2, 0.0184f, 0.1367f, 4, false,
       "P2  +0.18  +1.37  modulus  1.38 E-1"},
      {"series keeps mantissas", 1, 184, 1367, 4, true, "P1      +1.84  +13.67   m: 13.79 E+0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx3test::positionLineText(c.position, c.u, c.v, c.k, c.series), c.text) << c.label;
  }
}

// The result is the input times gain over working volume, so 1 and 3 give 1*2/4 = 0.5 and 3*2/4 =
// 1.5. Phase 0 keeps the two components apart, which leaves the sign as the only difference
// between the positions.
TEST(RotateToPosition, PositionsThreeToFiveChangeSigns) {
  vx3test::TestSession s;
  s.gain = 2;
  s.phase = 0;
  s.workingVolume = 4;
  for (int p = 1; p <= 6; ++p) {
    float u = 0;
    float v = 0;
    vx3test::rotateToPosition(s, 1, 3, p, &u, &v);
    const float sign = p >= 3 && p <= 5 ? -1.0f : 1.0f;
    EXPECT_FLOAT_EQ(u, sign * 0.5f) << p;
    EXPECT_FLOAT_EQ(v, sign * 1.5f) << p;
  }
}

// Each test gets a fresh platform, scripted instrument and session. The replies and keys have to
// be queued before the body runs, since the body plays them through to its end in one call.
class Measurements : public ::testing::Test {
 protected:
  void SetUp() override {
    plat.setPeer(&peer);
    console::initConsole(t.con, &plat);
    vx3test::TestParameters p;
    p.specimenVolume = 10;
    p.calStdMagnetization = 5;
    p.calStdVolume = 10;
    // The high and low constants differ, so using the wrong pair would double the printed values.
    // The session starts on the high pair, which is why the tests expect gain 1 and an H in the
    // series heading.
    p.gainHigh = 1;
    p.phaseHigh = 0;
    p.gainLow = 2;
    p.phaseLow = 0;
    vx3test::initSession(t, p);
    std::string err;
    ASSERT_TRUE(plat.openSerial(1, &err)) << err;
    vx3test::bindEscKeys(t);
    // Escape is answered with nothing at all, while the auto range command gets a reply line.
    peer.addRawReply("\x1b", "");
    peer.addReply("a", "Auto range");
  }
  // Takes a plain function pointer, so a lambda passed here cannot capture anything. Running out
  // of script does not fail the test by itself: the reason is kept, and the checks on the screen
  // and the sent commands that follow decide.
  void run(void (*body)(Vx3Test&)) {
    try {
      body(t);
    } catch (const platform::ScriptExhausted& e) {
      exhausted = e.reason;
    }
  }
  bool shows(const std::string& text) const { return rowOf(text) != 0; }
  // Gives the topmost row holding the text, counted from 1, so 0 can stand for not found.
  int rowOf(const std::string& text) const {
    for (int r = 1; r <= 24; ++r) {
      if (console::rowText(t.con, r).find(text) != std::string::npos) {
        return r;
      }
    }
    return 0;
  }
  std::string dump() const {
    std::string out;
    for (int r = 1; r <= 24; ++r) {
      out += std::to_string(r) + ": " + trimRight(console::rowText(t.con, r)) + "\n";
    }
    return out;
  }
  // Queues one answer for each measuring command, used up in the order given.
  void replies(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      peer.addReply("g", l);
    }
  }

  platform::TestPlatform plat;
  platform::ScriptedPeer peer;
  Vx3Test t;
  std::string exhausted;
};

// The two refused replies differ from a good one in a single character each: the first lacks the
// asterisk, the second the blank after it.
TEST_F(Measurements, ParseKeepsTheLastGoodResult) {
  ASSERT_TRUE(vx3test::parseResult(t, kResult));
  EXPECT_FLOAT_EQ(t.last.x, 1.84f);
  EXPECT_FLOAT_EQ(t.last.y, 13.67f);
  EXPECT_FLOAT_EQ(t.last.rangeDigit, 4);
  EXPECT_FALSE(vx3test::parseResult(t, "GR4M +0100 +0100 A5"));
  EXPECT_FALSE(vx3test::parseResult(t, "GR4M*+0100 +0100 A5"));
  EXPECT_FLOAT_EQ(t.last.x, 1.84f);
}

// Replies that are no result: garbled value fields, a cut reply, a range digit
// that is no range, numbers the instrument never sends.
const char* const kNoResults[] = {
    "GR4M* +b319 +1367 A4",     "GR4M* +12b4 +1367 A4", "GR4M* +0184 +1367 A",
    "GR4M* +0184 +1367 A9",     "GR4M*  nan  inf  A4",  "GR4M* +0184 +13",
    "GR4M#E Measurement error", "GR4M* +1e03 +1367 A4",
};

TEST_F(Measurements, ParseRefusesWhatIsNoResult) {
  ASSERT_TRUE(vx3test::parseResult(t, kResult));
  for (const char* reply : kNoResults) {
    EXPECT_FALSE(vx3test::parseResult(t, reply)) << reply;
    EXPECT_FLOAT_EQ(t.last.x, 1.84f) << reply;
    EXPECT_FLOAT_EQ(t.last.y, 13.67f) << reply;
    EXPECT_FLOAT_EQ(t.last.rangeDigit, 4) << reply;
  }
}

TEST_F(Measurements, PositionWithoutAResultShowsNoPositionLine) {
  for (const char* reply : kNoResults) {
    peer.addReply("g", reply);
  }
  for (const char* reply : kNoResults) {
    // A good result is loaded before every round. Without it, a stale position line printed from
    // the last result could not be told from no result at all.
    ASSERT_TRUE(vx3test::parseResult(t, kResult));
    run([](Vx3Test& x) { vx3test::measurePosition(x, 2); });
    const int r = rowOf(reply);
    ASSERT_NE(r, 0) << reply << "\n" << dump();
    // The message has to stand directly under the reply it belongs to, at the same indentation as
    // a position line.
    EXPECT_EQ(trimRight(console::rowText(t.con, r + 1)),
              std::string(16, ' ') + "### No result in the reply")
        << reply << "\n"
        << dump();
    EXPECT_FALSE(shows("P2")) << reply << "\n" << dump();
    // Some replies are the beginning of others: "GR4M* +0184 +13" is also found in the row of
    // "GR4M* +0184 +1367 A9". Without clearing, the row search could stop at a reply from an
    // earlier round.
    console::clearRegion(t.con);
  }
}

// Neither the constants in use nor the stored ones may move, and the working volume has to be 10
// after the failed calibration as well.
TEST_F(Measurements, CalibrationOnAGarbledReplyKeepsTheConstants) {
  ASSERT_TRUE(vx3test::parseResult(t, kResult));
  for (const char* reply : kNoResults) {
    peer.addReply("g", reply);
  }
  for (const char* reply : kNoResults) {
    run(vx3test::calibrateGainPhase);
    EXPECT_FLOAT_EQ(t.s.gain, 1) << reply;
    EXPECT_FLOAT_EQ(t.s.phase, 0) << reply;
    EXPECT_FLOAT_EQ(t.params.gainHigh, 1) << reply;
    EXPECT_FLOAT_EQ(t.s.workingVolume, 10) << reply;
  }
  EXPECT_TRUE(shows("gain and phase not changed")) << dump();
}

TEST_F(Measurements, GarbledReplyInASeriesNeverEntersTheStatistics) {
  // Three good results on 100 and 200, then "+12b4": read as 12 it would pull
  // the average down; the series stops and averages the three.
  const std::string good = "GR4M* +0100 +0200 A4  0.1%";
  replies({good, good, good, "GR4M* +12b4 +0200 A4  0.1%", good});
  plat.typeText("5\r");
  run(vx3test::runSeries);
  EXPECT_TRUE(shows("### No result in the reply, series stopped")) << dump();
  EXPECT_TRUE(shows("N 3 H")) << dump();
  EXPECT_TRUE(shows("AVR   +100.0  +200.0 A4  [VX-3 unit]")) << dump();
  EXPECT_TRUE(shows("SIG     +0.0    +0.0     [VX-3 unit]")) << dump();
  // The fourth command fetched the garbled reply, and the fifth reply stays unused. The last
  // character sent is the Escape that ends the series at the instrument.
  EXPECT_EQ(peer.timesSent("g"), 4);
  EXPECT_EQ(peer.sent().back(), '\x1b');
}

TEST_F(Measurements, TimeOutInASeriesStopsItWithTheStatisticsSoFar) {
  const std::string good = "GR4M* +0100 +0200 A4  0.1%";
  replies({good, good});
  // An empty raw reply leaves the third command unanswered, so it counts as sent but adds no
  // reading.
  peer.addRawReply("g", "");
  plat.typeText("10\r");
  run(vx3test::runSeries);
  EXPECT_TRUE(shows("No message received")) << dump();
  EXPECT_TRUE(shows("N 2 H")) << dump();
  EXPECT_EQ(peer.timesSent("g"), 3);
}

TEST_F(Measurements, RangesMixedInASeriesAreAveragedOnTheLastRange) {
  // By hand, on range 3 (the last): 1000, 9000/10 = 900, 110*10 = 1100 and 1000
  // average 1000; 200, 300, 400 and 300 average 300. The deviations are
  // sqrt((0 + 100^2 + 100^2 + 0) / 3) = 81.65 for both.
  replies({"GR3M* +1000 +0200 A3  0.1%", "GR2M* +9000 +3000 A2  0.1%", "GR4M* +0110 +0040 A4  0.1%",
           "GR3M* +1000 +0300 A3  0.1%"});
  plat.typeText("4\r");
  run(vx3test::runSeries);
  EXPECT_TRUE(shows("AVR  +1000.0  +300.0 A3  [VX-3 unit]")) << dump();
  EXPECT_TRUE(shows("SIG    +81.6   +81.6     [VX-3 unit]")) << dump();
  // gain 1, volume 10: a tenth, in units of 10^(3 - 6) A/m.
  EXPECT_TRUE(shows("AVR   +100.0   +30.0 E-3 [ A/m unit]")) << dump();
  EXPECT_TRUE(shows("SIG     +8.2    +8.2 E-3 [ A/m unit]")) << dump();
  // The means 100.0 and 30.0 have a modulus of 104.4, which is not below 20. One division by ten
  // gives 10.00, 3.00 and 10.44, and raises E-3 to E-2.
  EXPECT_TRUE(shows("P1     +10.00   +3.00   m: 10.44 E-2")) << dump();

  // The count is passed in because a completed series sets its own counter back to 0; the readings
  // themselves are still there to be evaluated again.
  const vx3test::SeriesStatistics st = vx3test::seriesStatistics(t, 4);
  EXPECT_FLOAT_EQ(st.meanA, 1000);
  EXPECT_FLOAT_EQ(st.meanB, 300);
  EXPECT_NEAR(st.sigmaA, 81.6497f, 1e-3f);
  EXPECT_NEAR(st.sigmaB, 81.6497f, 1e-3f);
  EXPECT_FLOAT_EQ(st.rangeDigit, 3);
}

TEST_F(Measurements, ARangeChangeInALongSeries) {
  // 1000 readings of one magnetization: 600 on range 3 as 1000 counts, 400 on
  // range 4 as 100 counts; all are 1.0 instrument units, so the deviation is 0.
  const std::string on3 = "GR3M* +1000 -0500 A3  0.1%";
  const std::string on4 = "GR4M* +0100 -0050 A4  0.1%";
  for (int i = 1; i <= 1000; ++i) {
    // Readings 1 to 300 and 701 to 1000 are on range 3, the 400 between them on range 4. The last
    // reading is on range 3, so the 100 counts of range 4 are averaged as 1000.
    peer.addReply("g", i <= 300 || i > 700 ? on3 : on4);
  }
  plat.typeText("1000\r");
  run(vx3test::runSeries);
  EXPECT_TRUE(shows("N 1000 H")) << dump();
  EXPECT_TRUE(shows("AVR  +1000.0  -500.0 A3  [VX-3 unit]")) << dump();
  EXPECT_TRUE(shows("SIG     +0.0    +0.0     [VX-3 unit]")) << dump();
}

// Infinity divided by ten is still infinity, so scaling that only waits for a value below 20 would
// never finish. The text has to come back with the odd value visible in it.
TEST_F(Measurements, PositionLineOfAnEndlessValueEnds) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(vx3test::positionLineText(1, inf, 1, 4, false).find("inf"), std::string::npos);
  EXPECT_NE(vx3test::positionLineText(1, 1, nan, 4, true).find("nan"), std::string::npos);
  // The largest float is brought below 20 like any other value.
  const std::string big =
      vx3test::positionLineText(1, std::numeric_limits<float>::max(), 0, 5, false);
  // 3.4028e38 needs 38 divisions: after 37 it is still 34.03, after one more 3.40. The comparison
  // stops before the modulus.
  EXPECT_EQ(big.substr(0, 17), "P1  +3.40  +0.00 ") << big;
}

TEST_F(Measurements, CtrlQDuringASeriesEndsItWithoutThePrinter) {
  const std::string good = "GR4M* +0100 +0200 A4  0.1%";
  replies({good, good, good});
  // The fourth command gets no answer, so the series is still waiting when Ctrl+Q arrives at 20.
  // The clock check below makes sure that the key ends the wait early.
  peer.addRawReply("g", "");
  t.s.printerWanted = true;
  plat.typeText("10\r");
  plat.pressKeyAt(20, 17);
  run(vx3test::runSeries);
  EXPECT_TRUE(t.quitRequested);
  EXPECT_TRUE(shows("N 3 H")) << dump();
  EXPECT_FALSE(shows("--> Enter specimen name")) << dump();
  EXPECT_TRUE(plat.printedLines().empty());
  EXPECT_LT(plat.now(), 30.0);
}

TEST_F(Measurements, CtrlQAtTheCountOrTheNoteEndsTheRun) {
  // At the count: no series.
  plat.typeText("12");
  // The number is typed without Return, so the entry is still open when Ctrl+Q comes. Nothing at
  // all may have gone to the instrument by then.
  plat.pressKey(17);
  run(vx3test::runSeries);
  EXPECT_TRUE(t.quitRequested) << exhausted << dump();
  EXPECT_EQ(peer.sent(), "");
  EXPECT_FALSE(shows("N =")) << dump();

  // At the note: the results stay on the screen, nothing is printed.
  t.quitRequested = false;
  replies({"GR4M* +0100 +0200 A4  0.1%", "GR4M* +0300 +0400 A4  0.1%"});
  t.s.printerWanted = true;
  plat.typeText("2\r");
  // Typed once the note is asked for (a Ctrl+Q typed ahead ends the series).
  plat.typeTextAt(plat.now() + 30, "note");
  plat.pressKeyAt(plat.now() + 30, 17);
  run(vx3test::runSeries);
  EXPECT_TRUE(t.quitRequested) << exhausted << dump();
  EXPECT_TRUE(shows("--> Enter specimen name (and/or a note) ? note")) << dump();
  EXPECT_TRUE(shows("P1")) << dump();
  EXPECT_TRUE(plat.printedLines().empty());
  EXPECT_FLOAT_EQ(t.s.seriesCount, 0);
}

TEST_F(Measurements, PrinterFailureIsOneSentence) {
  replies({"GR4M* +0100 +0200 A4  0.1%", "GR4M* +0300 +0400 A4  0.1%"});
  t.s.printerWanted = true;
  plat.failPrinter("The print program lp is not installed");
  plat.typeText("2\r");
  plat.typeText("note\r");
  run(vx3test::runSeries);
  const int r = rowOf("###");
  ASSERT_NE(r, 0) << dump();
  EXPECT_EQ(trimRight(console::rowText(t.con, r)), "### The print program lp is not installed");
  // One failure, one message: the other lines are not tried.
  EXPECT_EQ(rowOf("lp is not installed"), r);
  // Rows are counted over the whole screen, because the row search alone would hide a second
  // message further down.
  int count = 0;
  for (int row = 1; row <= 24; ++row) {
    count += console::rowText(t.con, row).find("###") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(count, 1) << dump();
  EXPECT_TRUE(shows("P1")) << dump();
  // Where the printout stopped.
  EXPECT_TRUE(shows("*** 0 of the ")) << dump();
  EXPECT_TRUE(shows(" lines of this series are printed")) << dump();
}

// With gain 1 and volume 10, 1.84 becomes 0.184, and range 4 prints it as 1.84 E-1. Position 3
// turns both signs, while the modulus keeps its value. Only the measuring command is sent, with no
// auto range before it.
TEST_F(Measurements, PositionThreeShowsBothSignsChanged) {
  replies({kResult});
  run([](Vx3Test& x) { vx3test::measurePosition(x, 3); });
  const int r = rowOf("P3");
  ASSERT_NE(r, 0) << dump();
  EXPECT_EQ(rowOf(kResult) + 1, r);
  EXPECT_EQ(trimRight(console::rowText(t.con, r)),
            std::string(16, ' ') + "P3  -1.84 -13.67  modulus 13.79 E-1")
      << dump();
  EXPECT_EQ(peer.sent(), "g");
}

TEST_F(Measurements, CalibrationGivesTheStandard) {
  peer.addReply("g", "GR5M* -0224 +0149 A5| 0.1%");
  run(vx3test::calibrateGainPhase);
  const int r = rowOf("Gain : ");
  ASSERT_NE(r, 0) << dump();
  const std::string line = console::rowText(t.con, r);
  EXPECT_NE(line.find("P1  "), std::string::npos) << line;
  // The standard is set to magnetization 5, so the new constants must turn its reading into 0 and
  // 5. The sign before 0.00 is left out of the comparison, since a rounding rest may fall on
  // either side of zero.
  EXPECT_NE(line.find("0.00  +5.00  modulus  5.00 E+0"), std::string::npos) << line;
  // Calibration selects auto range first and measures after that.
  EXPECT_EQ(peer.sent(), "ag");
  EXPECT_FLOAT_EQ(t.params.gainHigh, t.s.gain);
  EXPECT_FLOAT_EQ(t.s.workingVolume, 10);
}

TEST_F(Measurements, CalibrationWithoutResultKeepsTheConstants) {
  peer.addReply("g", "#E Error");
  run(vx3test::calibrateGainPhase);
  EXPECT_FLOAT_EQ(t.s.gain, 1);
  EXPECT_FLOAT_EQ(t.params.gainHigh, 1);
  EXPECT_TRUE(shows("gain and phase not changed")) << dump();
}

// Counts of 1 and 1001 are refused, and the refused number is offered as the default in the next
// question. 2.5 is accepted and shown as typed, but gives two measurements.
TEST_F(Measurements, CountEntryRefusesAndAccepts) {
  replies({"GR4M* +0100 +0200 A4  0.1%", "GR4M* +0300 +0400 A4  0.1%"});
  plat.typeText("ab\r");
  plat.typeText("1\r");
  plat.typeText("1001\r");
  plat.typeText("2.5\r");
  run(vx3test::runSeries);
  // Letters are refused by the entry itself, which asks again.
  EXPECT_TRUE(shows("Redo from start")) << dump();
  EXPECT_TRUE(shows("Number of measuring - max.1000   1 ? 1001")) << dump();
  EXPECT_TRUE(shows("Number of measuring - max.1000   1001 ? 2.5")) << dump();
  EXPECT_TRUE(shows("N = 2.5")) << dump();
  EXPECT_TRUE(shows("N 2 H gn: 1.000 pf:  0.0 V:10.00")) << dump();
  EXPECT_TRUE(shows("AVR   +200.0  +300.0 A4  [VX-3 unit]")) << dump();
  // The readings 100 and 300 lie 100 either side of the mean 200. The sum of squares is divided by
  // N - 1: sqrt(20000 / 1) = 141.4.
  EXPECT_TRUE(shows("SIG   +141.4  +141.4     [VX-3 unit]"));
  EXPECT_TRUE(shows("P1      +2.00   +3.00   m:  3.61 E-1")) << dump();
  EXPECT_EQ(peer.timesSent("g"), 2);
  EXPECT_EQ(peer.sent().back(), '\x1b');
  EXPECT_FLOAT_EQ(t.s.seriesCount, 0);
}

TEST_F(Measurements, OverflowStopsTheSeries) {
  const std::string good = "GR4M* +0100 +0200 A4  0.1%";
  replies({good, good, good, good, "GR4M#E OVERFLOW", good});
  // Return alone takes the default count of 10. The fifth reply ends the series, so the sixth is
  // never fetched.
  plat.typeText("\r");
  run(vx3test::runSeries);
  EXPECT_TRUE(shows("N = 10")) << dump();
  EXPECT_TRUE(shows("N 4 H")) << dump();
  EXPECT_EQ(peer.timesSent("g"), 5);
  EXPECT_FALSE(t.s.repeatMode);
  EXPECT_FALSE(t.s.autoRepeat);
}

TEST_F(Measurements, EscapeAfterOneMeasurementShowsNoStatistics) {
  peer.addReply("g", "GR4M* +0100 +0200 A4  0.1%");
  // The reply is cut off without a line end, so the second measurement is still waiting when
  // Escape comes at 10.
  peer.addRawReply("g", "GR4M* +01");
  plat.typeText("\r");
  plat.pressKeyAt(10, platform::kKeyEsc);
  run(vx3test::runSeries);
  EXPECT_TRUE(shows("<Escape>")) << dump();
  EXPECT_FALSE(shows("AVR")) << dump();
  // One reading gives no deviation, as N - 1 would be 0. Unlike after a completed series, the
  // counter keeps its value.
  EXPECT_FLOAT_EQ(t.s.seriesCount, 1);
}

TEST_F(Measurements, PrinterGetsTheNoteAndTheResult) {
  replies({"GR4M* +0100 +0200 A4  0.1%", "GR4M* +0300 +0400 A4  0.1%"});
  t.s.printerWanted = true;
  plat.typeText("2\r");
  plat.typeText(std::string(40, 'N') + "\r");
  run(vx3test::runSeries);
  const std::vector<std::string>& out = plat.printedLines();
  // The size is asserted, not just expected, because the lines below index into the printout.
  ASSERT_EQ(out.size(), 11u) << dump();
  // The note is cut from 40 to 37 characters for the printer.
  EXPECT_EQ(out[0], std::string(37, 'N'));
  EXPECT_EQ(out[1].substr(0, 5), "N 2 H");
  EXPECT_EQ(out[2], "-------------------------------------");
  EXPECT_EQ(out[7], "=====================================");
  EXPECT_EQ(out[8].substr(0, 2), "P1");
  EXPECT_EQ(out[9], "");
  EXPECT_EQ(out[10], "");
}

// The note serves only the printout, so without a printer the question is not asked and the result
// still appears on the screen.
TEST_F(Measurements, NoPrinterNoNote) {
  replies({"GR4M* +0100 +0200 A4  0.1%", "GR4M* +0300 +0400 A4  0.1%"});
  plat.typeText("2\r");
  run(vx3test::runSeries);
  EXPECT_TRUE(plat.printedLines().empty());
  EXPECT_FALSE(shows("--> Enter specimen name")) << dump();
  EXPECT_TRUE(shows("P1")) << dump();
}

}  // namespace
