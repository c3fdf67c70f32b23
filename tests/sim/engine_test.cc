#include "sim/engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/control.h"
#include "sim/measurement_reply.h"
#include "sim/physics.h"

namespace {

class EngineTest : public ::testing::Test {
 protected:
  void start(const sim::SimConfig& config) { sim::initInstrument(inst, config); }
  // Sends bytes now and returns everything due now.
  std::string exchange(std::string_view bytes) {
    sim::hostBytes(inst, now, bytes);
    return sim::takeOutput(inst, now);
  }
  std::string takeAt(double t) {
    now = t;
    return sim::takeOutput(inst, now);
  }
  // The reply the forward model gives for a position, at auto range.
  std::string modelReply(int position, bool last = true) const {
    const auto r =
        sim::readingsFor(inst.config, inst.config.holder, inst.config.shape, position, inst.speed);
    return sim::measurementReply(r.first, r.second, sim::kAutoRange, last, 0);
  }
  void SetUp() override { start({}); }

  sim::Instrument inst;
  double now = 0;
};

TEST_F(EngineTest, EachCommandsReply) {
  struct Case {
    const char* send;
    const char* want;
  };
  const Case cases[] = {
      {"a", "Auto range\r"},
      {"\x10", "VX-3A ver. 3.05\r"},
      {"\x1a", "Normal time\r"},
      {"\x19", "Short time\r"},
      {"\x18", "Long time\r"},
      {"l", "Low speed\r"},
      {"h", "High speed\r"},
      {"@", "Repeat mode\r"},
      {"\x1b", "\x1aQ\r"},
      {"x", ""},
      {"i", "Ok\r"},
      {"o", "Ok\r"},
      {"y", "Ok\r"},
      {"t", "Ok\r"},
      {"r", "Ok\r"},
      {"w", "Ok\r"},
      {"3", "Manual range 3\r"},
      {"U", "\x01U"},
      {"\x14\x12", "Diagnostic mode R\r\n"},
      {"\x14\x03", "Diagnostic mode off\r"},
      {"\x14z", "Diagnostic mode ?\r"},
      {"?", "#E No result\r"},
      {"Q", "#? Unknown command\r"},
      {"7", "#? Unknown command\r"},
  };
  for (const Case& c : cases) {
    start({});
    EXPECT_EQ(exchange(c.send), c.want) << "command " << static_cast<int>(c.send[0]);
  }
}

TEST_F(EngineTest, Vx3HasNoManipulator) {
  sim::SimConfig c;
  c.model = sim::Model::Vx3;
  start(c);
  EXPECT_EQ(exchange("\x10"), "VX-3 ver. 3.05\r");
  for (const char* move : {"y", "t", "r", "w"}) {
    EXPECT_EQ(exchange(move), "#? Unknown command\r") << move;
  }
  EXPECT_EQ(exchange("i"), "Ok\r");
  EXPECT_EQ(exchange("o"), "Ok\r");
}

TEST_F(EngineTest, MeasurementFollowsSpecimenPhaseAndGain) {
  // M along x only, phase 0, gain 2, volume 5: P1 of the standard holder reads
  // (x * 5 / 2, 0) = (2.5, 0) -> "+2500 +0000" at range 3.
  sim::SimConfig c;
  c.holder = sim::Holder::Manual;
  c.specimenRemanence = {1, 0, 0};
  c.specimenVolume = 5;
  c.gainHigh = 2;
  c.phaseHigh = 0;
  start(c);
  EXPECT_EQ(exchange("g"), "GR3M* +2500 +0000 A3| 0.0%\r");
  // At 90 degrees the pair turns: first = b, second = -a.
  inst.config.phaseHigh = 90;
  EXPECT_EQ(exchange("g"), "GR3M* +0000 -2500 A3| 0.0%\r");
  EXPECT_EQ(exchange("?"), "GR3M* +0000 -2500 A3| 0.0%\r");
  // Manual range 1 is too small for 2.5.
  EXPECT_EQ(exchange("1"), "Manual range 1\r");
  EXPECT_EQ(exchange("g"), "GR1M#E OVERFLOW\r");
}

TEST_F(EngineTest, ManipulatorSetsThePosition) {
  EXPECT_EQ(exchange("r"), "Ok\r");
  EXPECT_EQ(exchange("y"), "Ok\r");
  EXPECT_EQ(exchange("g"), modelReply(1));
  for (int p = 2; p <= 3; ++p) {
    EXPECT_EQ(exchange("i"), "Ok\r");
    EXPECT_EQ(exchange("w"), "Ok\r");
    EXPECT_EQ(exchange("t"), "Ok\r");
    EXPECT_EQ(exchange("r"), "Ok\r");
    EXPECT_EQ(exchange("g"), modelReply(p)) << p;
  }
  exchange("t");
  EXPECT_EQ(sim::currentPosition(inst), 1);
}

TEST_F(EngineTest, TimingAtTimeScaleOne) {
  sim::SimConfig c;
  c.timeScale = 1;
  start(c);
  EXPECT_EQ(exchange("g"), "");
  EXPECT_DOUBLE_EQ(sim::nextOutputTime(inst), 10.0);
  EXPECT_EQ(takeAt(9.9), "");
  EXPECT_EQ(takeAt(10.0), modelReply(1));
  EXPECT_TRUE(std::isinf(sim::nextOutputTime(inst)));
  // Commands wait for the work in hand: a speed change after a long measurement.
  exchange("\x18");
  takeAt(20);
  exchange("g");
  exchange("l");
  EXPECT_DOUBLE_EQ(sim::nextOutputTime(inst), 40.0);
  EXPECT_EQ(takeAt(40), modelReply(1));
  EXPECT_DOUBLE_EQ(sim::nextOutputTime(inst), 41.0);
  EXPECT_EQ(takeAt(41), "Low speed\r");
  exchange("g");  // long time at low speed: 44 s, below the 70 s time-out
  EXPECT_DOUBLE_EQ(sim::nextOutputTime(inst), 85.0);
}

TEST_F(EngineTest, EscStopsARunningMeasurement) {
  sim::SimConfig c;
  c.timeScale = 1;
  start(c);
  exchange("g");
  now = 3;
  EXPECT_EQ(exchange("\x1b"), "");
  EXPECT_EQ(takeAt(10), "\x1aQ\r");
  EXPECT_TRUE(std::isinf(sim::nextOutputTime(inst)));
}

TEST_F(EngineTest, RepeatSeriesEndsWithTheBarAfterX) {
  EXPECT_EQ(exchange("@"), "Repeat mode\r");
  EXPECT_EQ(exchange("g"), modelReply(1, false));
  // One result per gap at time scale 0, none of them the last.
  EXPECT_EQ(takeAt(sim::kSeriesGapAtZeroScale), modelReply(1, false));
  EXPECT_EQ(takeAt(3 * sim::kSeriesGapAtZeroScale), modelReply(1, false) + modelReply(1, false));
  EXPECT_EQ(exchange("x"), "");
  EXPECT_EQ(takeAt(1.0), modelReply(1, true));
  EXPECT_EQ(takeAt(2.0), "");
  // Repeat mode stays: the next "g" starts another series; Esc ends it all.
  EXPECT_EQ(exchange("g"), modelReply(1, false));
  EXPECT_EQ(exchange("\x1b"), "\x1aQ\r");
  EXPECT_EQ(takeAt(3.0), "");
  EXPECT_EQ(exchange("g"), modelReply(1, true));
}

TEST_F(EngineTest, DemoFollowsManualPositionsAndDirections) {
  sim::SimConfig c;
  c.holder = sim::Holder::Manual;
  start(c);
  const sim::Vec3 first = inst.config.specimenRemanence;
  // The program's standard set of four: "o" after P2 and P3 only.
  exchange("\x1a");
  EXPECT_EQ(exchange("g"), modelReply(1));
  exchange("i");
  EXPECT_EQ(exchange("g"), modelReply(2));
  exchange("i");
  exchange("o");
  EXPECT_EQ(exchange("g"), modelReply(3));
  exchange("i");
  exchange("o");
  EXPECT_EQ(exchange("g"), modelReply(4));
  exchange("i");
  EXPECT_EQ(inst.config.specimenRemanence, first);
  // Saved; the next step starts with the measuring time and position 1, in the
  // antiparallel of direction 1 (mode A).
  exchange("h");
  exchange("\x1a");
  const std::string reply = exchange("g");
  EXPECT_EQ(reply, modelReply(1));
  const sim::Vec3 anti = sim::magnetizedRemanence(c.anisotropy, 1, true);
  EXPECT_EQ(inst.config.specimenRemanence, anti);
  EXPECT_EQ(inst.step, 2);
  // A series of "g" without "i" stays where it is.
  exchange("g");
  EXPECT_EQ(sim::currentPosition(inst), 1);
}

TEST_F(EngineTest, DemoFollowsSemiAutomaticPositions) {
  sim::SimConfig c;
  c.holder = sim::Holder::SemiAuto;
  start(c);
  for (int p = 1; p <= 3; ++p) {
    EXPECT_EQ(exchange("g"), modelReply(p)) << p;
    exchange("i");
  }
  EXPECT_EQ(inst.step, 1);
  exchange("g");
  EXPECT_EQ(inst.step, 2);
  EXPECT_EQ(sim::currentPosition(inst), 1);
}

TEST_F(EngineTest, NothingButTheSpecimenMovesTheDirection) {
  sim::SimConfig c;
  c.holder = sim::Holder::SemiAuto;
  c.load = sim::Load::Empty;
  start(c);
  for (int p = 1; p <= 4; ++p) {
    exchange("g");
    exchange("i");
  }
  EXPECT_EQ(inst.step, 1);
}

TEST_F(EngineTest, EachFault) {
  struct Case {
    const char* fault;
    const char* send;
    const char* want;  // nullptr: checked below
  };
  const std::string clean = "GR3M* +2750 +0050 A3| 0.0%\r";
  const Case cases[] = {
      {"noreply", "a", ""},
      {"error", "g", "GR3M#E Measurement error\r"},
      {"error a", "a", "#E Error\r"},
      {"overflow", "g", "GR3M#E OVERFLOW\r"},
      {"nomarker", "g", "GR3M  +2750 +0050 A3| 0.0%\r"},
      {"moveerror", "i", "# Movement error\r"},
      {"truncate g", "g", "GR3M* +2750 +\r"},
      {"drop 3 g", "g", "GR3M* +2750050 A3| 0.0%\r"},
      {"vanish g", "g", "GR3M* +2750 +"},
  };
  sim::SimConfig c;
  c.holder = sim::Holder::Manual;
  c.specimenVolume = 6.75;  // reads (2.75, 0.05) after the gain, turned by the phase
  c.phaseHigh = 0;
  for (const Case& k : cases) {
    start(c);
    EXPECT_EQ(sim::runControl(inst, std::string("fault ") + k.fault).text.substr(0, 2), "ok");
    // A fault for a measurement waits for one: "a" passes it by.
    if (std::string_view(k.send) == "g") {
      EXPECT_EQ(exchange("a"), "Auto range\r") << k.fault;
    }
    EXPECT_EQ(exchange(k.send), k.want) << k.fault;
  }
  EXPECT_TRUE(inst.vanished);
  EXPECT_EQ(exchange("a"), "");
  // A late reply comes the given real seconds later, also at time scale 0.
  start(c);
  (void)sim::runControl(inst, "fault late 30 g");
  EXPECT_EQ(exchange("g"), "");
  EXPECT_EQ(takeAt(30), clean);
  // Garbled: same length, same end, other text.
  start(c);
  (void)sim::runControl(inst, "fault garble");
  const std::string garbled = exchange("g");
  EXPECT_EQ(garbled.size(), clean.size());
  EXPECT_EQ(garbled.back(), '\r');
  EXPECT_NE(garbled, clean);
  // A failed movement moves nothing.
  c.holder = sim::Holder::Auto;
  start(c);
  exchange("y");
  (void)sim::runControl(inst, "fault moveerror");
  EXPECT_EQ(exchange("t"), "# Movement error\r");
  EXPECT_EQ(sim::currentPosition(inst), 1);
}

}  // namespace
