// Position measurements, the calibration with the standard and series with their
// statistics, on a session started by hand with a scripted instrument.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "vx3test/vx3test.h"

namespace {

using vx3test::Vx3Test;

constexpr const char* kResult = "GR4M* +0184 +1367 A4| 0.1%";

std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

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

TEST(LeadingNumber, TakesTheLeadingNumber) {
  struct Case {
    const char* text;
    float value;
  };
  const Case cases[] = {{"+0184", 184}, {"-0049", -49}, {"  12x", 12}, {"", 0},
                        {"A4", 0},      {"4|", 4},      {"+-1", 0}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(vx3test::leadingNumber(c.text), c.value) << c.text;
  }
}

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

class Measurements : public ::testing::Test {
 protected:
  void SetUp() override {
    plat.setPeer(&peer);
    console::initConsole(t.con, &plat);
    vx3test::TestParameters p;
    p.specimenVolume = 10;
    p.calStdMagnetization = 5;
    p.calStdVolume = 10;
    p.gainHigh = 1;
    p.phaseHigh = 0;
    p.gainLow = 2;
    p.phaseLow = 0;
    vx3test::initSession(t, p);
    std::string err;
    ASSERT_TRUE(plat.openSerial(1, &err)) << err;
    vx3test::bindEscKeys(t);
    peer.addRawReply("\x1b", "");
    peer.addReply("a", "Auto range");
  }
  void run(void (*body)(Vx3Test&)) {
    try {
      body(t);
    } catch (const platform::ScriptExhausted& e) {
      exhausted = e.reason;
    }
  }
  bool shows(const std::string& text) const { return rowOf(text) != 0; }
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

TEST_F(Measurements, ParseKeepsTheLastGoodResult) {
  ASSERT_TRUE(vx3test::parseResult(t, kResult));
  EXPECT_FLOAT_EQ(t.last.x, 1.84f);
  EXPECT_FLOAT_EQ(t.last.y, 13.67f);
  EXPECT_FLOAT_EQ(t.last.rangeDigit, 4);
  EXPECT_FALSE(vx3test::parseResult(t, "GR4M +0100 +0100 A5"));
  EXPECT_FALSE(vx3test::parseResult(t, "GR4M*+0100 +0100 A5"));
  EXPECT_FLOAT_EQ(t.last.x, 1.84f);
}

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
  EXPECT_NE(line.find("0.00  +5.00  modulus  5.00 E+0"), std::string::npos) << line;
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

TEST_F(Measurements, CountEntryRefusesAndAccepts) {
  replies({"GR4M* +0100 +0200 A4  0.1%", "GR4M* +0300 +0400 A4  0.1%"});
  plat.typeText("1\r");
  plat.typeText("1001\r");
  plat.typeText("2.5\r");
  run(vx3test::runSeries);
  EXPECT_TRUE(shows("Number of measuring - max.1000   1 ? 1001")) << dump();
  EXPECT_TRUE(shows("Number of measuring - max.1000   1001 ? 2.5")) << dump();
  EXPECT_TRUE(shows("N = 2.5")) << dump();
  EXPECT_TRUE(shows("N 2 H gn: 1.000 pf:  0.0 V:10.00")) << dump();
  EXPECT_TRUE(shows("AVR   +200.0  +300.0 A4  [VX-3 unit]")) << dump();
  EXPECT_TRUE(shows("SIG   +141.4  +141.4     [VX-3 unit]"));
  EXPECT_TRUE(shows("P1      +2.00   +3.00   m:  3.61 E-1")) << dump();
  EXPECT_EQ(peer.timesSent("g"), 2);
  EXPECT_EQ(peer.sent().back(), '\x1b');
  EXPECT_FLOAT_EQ(t.s.seriesCount, 0);
}

TEST_F(Measurements, OverflowStopsTheSeries) {
  const std::string good = "GR4M* +0100 +0200 A4  0.1%";
  replies({good, good, good, good, "GR4M#E OVERFLOW", good});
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
  peer.addRawReply("g", "GR4M* +01");
  plat.typeText("\r");
  plat.pressKeyAt(10, platform::kKeyEsc);
  run(vx3test::runSeries);
  EXPECT_TRUE(shows("<Escape>")) << dump();
  EXPECT_FALSE(shows("AVR")) << dump();
  EXPECT_FLOAT_EQ(t.s.seriesCount, 1);
}

TEST_F(Measurements, PrinterGetsTheNoteAndTheResult) {
  replies({"GR4M* +0100 +0200 A4  0.1%", "GR4M* +0300 +0400 A4  0.1%"});
  t.s.printerWanted = true;
  plat.typeText("2\r");
  plat.typeText(std::string(40, 'N') + "\r");
  run(vx3test::runSeries);
  const std::vector<std::string>& out = plat.printedLines();
  ASSERT_EQ(out.size(), 11u) << dump();
  EXPECT_EQ(out[0], std::string(37, 'N'));
  EXPECT_EQ(out[1].substr(0, 5), "N 2 H");
  EXPECT_EQ(out[2], "-------------------------------------");
  EXPECT_EQ(out[7], "=====================================");
  EXPECT_EQ(out[8].substr(0, 2), "P1");
  EXPECT_EQ(out[9], "");
  EXPECT_EQ(out[10], "");
}

TEST_F(Measurements, NoPrinterNoNote) {
  replies({"GR4M* +0100 +0200 A4  0.1%", "GR4M* +0300 +0400 A4  0.1%"});
  plat.typeText("2\r");
  run(vx3test::runSeries);
  EXPECT_TRUE(plat.printedLines().empty());
  EXPECT_FALSE(shows("--> Enter specimen name")) << dump();
  EXPECT_TRUE(shows("P1")) << dump();
}

}  // namespace
