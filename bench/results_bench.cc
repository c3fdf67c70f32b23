// The cost of one position: the reply's readings corrected, stored on the common
// exponent, the table and the result block drawn into the console's cells and the
// set evaluated; and the evaluation alone.
#include <benchmark/benchmark.h>

#include <string>

#include "config/parameter_set.h"
#include "console/console.h"
#include "link/link.h"
#include "orvik/correction.h"
#include "orvik/result_screen.h"
#include "orvik/results.h"
#include "orvik/run_state.h"
#include "platform/test_platform.h"

namespace {

// Times the work of one measurement position without an instrument, then the evaluation by itself.
// This fixture wires a console, link, parameters and run state together once, outside the timed
// loops. The link keeps pointers into con and params, so a Step must stay where it was built: in a
// copy they would still point into the old object.
struct Step {
  platform::TestPlatform plat;
  console::Console con;
  ilink::InstrumentLink link;
  config::ParameterSet params;
  orvik::RunState run;
  orvik::ReadingSet readings;
  orvik::CorrectionState work;
  orvik::MagnetizationResult result;
  orvik::MeasurementScreen screen;

  Step() {
    console::initConsole(con, &plat);
    link.con = &con;
    link.comPort = &params.comPort;
    link.rotationSpeed = &params.rotationSpeed;
    link.timeCode = "   ";
    link.reply = "GR4M* +0184 +1367 A4  0.1%";
    params.holderType = 2;
    params.specimenVolume = 10;
    // Set directly because the constructor does not call selectSpeedPair, which would copy the
    // stored pair of the speed over both values.
    params.gain = 6.8f;
    params.phase = -38;
    // Holder type 2 is Manual, whose remanent pair is this one, not holderAuto.
    params.holderStd = {0.0001f, -0.0002f};
    run.layoutPositions = 4;
    run.speedLetter = " H";
    screen.specimenName = "SPEC01";
    screen.directionText = " 1";
    orvik::showMeasurementHeader(con, screen, params, run, link);
  }
};

// A manual 6-position step, one position per iteration.
void BM_StoreReading(benchmark::State& state) {
  Step s;
  const float first[] = {1.84f, 0.93f, -1.79f, -0.95f, -1.81f, 1.83f};
  const float second[] = {13.67f, 13.61f, -13.70f, -13.59f, -0.97f, 0.96f};
  int p = 0;
  for (auto _ : state) {
    // The seventh pass starts a new step at position 1; clearing the readings is timed too, spread
    // over six positions.
    if (p == 6) {
      p = 0;
      orvik::clearReadings(s.readings);
    }
    // Positions count from 1, the arrays from 0: p = 0 gives position 1 with 1.84 and 13.67.
    s.run.positionNumber = p + 1;
    s.link.firstReading = first[p];
    s.link.secondReading = second[p];
    s.link.rangeDigit = 4;
    orvik::storeReading(s.readings, s.work, s.result, s.params, s.run, s.link, s.con, s.screen);
    benchmark::DoNotOptimize(s.result.modulus);
    ++p;
  }
}
BENCHMARK(BM_StoreReading);

void BM_ComputeResult(benchmark::State& state) {
  orvik::ReadingSet readings;
  // Slots count from 1, so the bound is inclusive; slot 1 gets 1.01, slot 2 gets 1.02.
  for (int n = 1; n <= orvik::kSlotCount; ++n) {
    orvik::slot(readings, n) = 1.0f + 0.01f * static_cast<float>(n);
  }
  readings.exponent = -3;
  orvik::MagnetizationResult result;
  for (auto _ : state) {
    orvik::computeResult(result, readings, config::HolderType::kManual, false);
    const orvik::Direction d = orvik::directionOf(result.meanX, result.meanY, result.meanZ);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_ComputeResult);

}  // namespace

BENCHMARK_MAIN();
