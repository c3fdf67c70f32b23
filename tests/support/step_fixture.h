// The records of one magnetizing step on a test console, with verbs to measure a
// position from two range-scaled readings, as the reply processing gets them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/parameter_set.h"
#include "link/link.h"
#include "orvik/correction.h"
#include "orvik/result_screen.h"
#include "orvik/results.h"
#include "orvik/run_state.h"
#include "tests/support/console_fixture.h"

namespace testing_support {

inline constexpr config::HolderType kAuto = config::HolderType::kAuto;
inline constexpr config::HolderType kSemiAuto = config::HolderType::kSemiAuto;
inline constexpr config::HolderType kManual = config::HolderType::kManual;

// Gain 1, phase 0, volume 1 and no holder remanence: readings are the components.
inline config::ParameterSet unitParameters(config::HolderType holderType) {
  config::ParameterSet p;
  config::setHolderType(p, holderType);
  p.specimenVolume = 1;
  p.gain = 1;
  p.phase = 0;
  return p;
}

// A console, the records of one step, and verbs to measure positions.
class StepTest : public ConsoleFixture {
 protected:
  StepTest() {
    params = unitParameters(kManual);
    state.layoutPositions = 4;
    state.speedLetter = " H";
    link.con = &con;
    link.comPort = &params.comPort;
    link.rotationSpeed = &params.rotationSpeed;
    link.timeCode = "   ";
    link.reply = "GR4M* +0184 +1367 A4  0.1%";
    screen.specimenName = "SPEC01";
    screen.alternatingField = 500;
    screen.directField = 100;
    screen.directionText = " 1";
    orvik::showMeasurementHeader(con, screen, params, state, link);
  }

  void useHolder(config::HolderType holderType) {
    config::setHolderType(params, holderType);
    state.layoutPositions = holderType == kManual ? 4 : 3;
    console::clearRows(con, 1);
    orvik::showMeasurementHeader(con, screen, params, state, link);
  }

  // The reply of position p with two range-scaled readings.
  void measure(int p, float first, float second, int range = 4) {
    state.positionNumber = p;
    link.firstReading = first;
    link.secondReading = second;
    link.rangeDigit = static_cast<float>(range);
    orvik::storeReading(readings, work, result, params, state, link, con, screen);
  }

  // The repetition list from column 56.
  std::string listLine(int r) const { return trimRight(fullRow(r).substr(55)); }

  void expectPosition(int p, float a, float b, const std::string& label) {
    EXPECT_NEAR(orvik::slot(readings, 2 * p - 1), a, 1e-5f) << label << " P" << p;
    EXPECT_NEAR(orvik::slot(readings, 2 * p), b, 1e-5f) << label << " P" << p;
  }

  orvik::ReadingSet readings;
  orvik::CorrectionState work;
  orvik::MagnetizationResult result;
  config::ParameterSet params;
  orvik::RunState state;
  ilink::InstrumentLink link;
  orvik::MeasurementScreen screen;
};

}  // namespace testing_support
