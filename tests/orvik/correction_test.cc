/*
 * Checks how a measured pair of readings becomes a stored position and a specimen result. The
 * plain tests call a single correction step on a fresh CorrectionState. The StepTest cases drive
 * the whole chain through the fixture's measure(); readings, work, result, state, link and the
 * simulated console persist from one measure() to the next, so the order of the calls within a
 * test matters. The last tests go through reply text: simulated replies must give back a known
 * specimen, and processResult talks to a scripted instrument.
 */
#include "orvik/correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "link/reply.h"
#include "platform/test_platform.h"
#include "sim/measurement_reply.h"
#include "sim/physics.h"
#include "sim/sim_config.h"
#include "tests/support/step_fixture.h"

namespace orvik {
namespace {

using testing_support::kAuto;
using testing_support::kManual;
using testing_support::kSemiAuto;
using testing_support::StepTest;
using testing_support::unitParameters;

// The pair is turned by the phase, a' = a cos - b sin and b' = a sin + b cos, and scaled by gain /
// volume. Phase 90 with gain 6.8 and volume 10 gives -13.67 * 0.68 = -9.2956 and 1.84 * 0.68 =
// 1.2512.
TEST(Correction, PhaseGainAndVolume) {
  struct Case {
    float phase, gain, volume, a, b;
  };
  const Case cases[] = {
      {0, 1, 1, 1.84f, 13.67f},    {90, 1, 1, -13.67f, 1.84f}, {180, 1, 1, -1.84f, -13.67f},
      {-90, 1, 1, 13.67f, -1.84f}, {0, 2, 4, 0.92f, 6.835f},   {90, 6.8f, 10, -9.2956f, 1.2512f},
  };
  for (const Case& c : cases) {
    config::ParameterSet p = unitParameters(kManual);
    p.phase = c.phase;
    p.gain = c.gain;
    p.specimenVolume = c.volume;
    CorrectionState w;
    correctPhaseGain(w, 1.84f, 13.67f, p);
    EXPECT_NEAR(w.componentA, c.a, 1e-4f) << "phase " << c.phase << " gain " << c.gain;
    EXPECT_NEAR(w.componentB, c.b, 1e-4f) << "phase " << c.phase << " gain " << c.gain;
    // The modulus belongs to the corrected pair, not to the raw readings, so gain 2 with volume 4
    // halves it too.
    EXPECT_NEAR(w.pairModulus, std::hypot(c.a, c.b), 1e-4f) << "phase " << c.phase;
  }
}

// The manual holder uses holderStd whatever the position; the other two holders take entry
// position - 1 of holderAuto. Semi-automatic position 2 subtracts {3, 4} from {10, 10} and leaves
// {7, 6}. The negative holderStd entry must raise the component: 10 - (-0.25) = 10.25.
TEST(Correction, HolderPairOfThePosition) {
  config::ParameterSet p = unitParameters(kManual);
  p.holderStd = {0.5f, -0.25f};
  p.holderAuto = {{{1, 2}, {3, 4}, {5, 6}}};
  struct Case {
    config::HolderType holder;
    int position;
    float a, b;
  };
  const Case cases[] = {
      {kManual, 1, 9.5f, 10.25f},
      {kManual, 6, 9.5f, 10.25f},
      {kAuto, 1, 9, 8},
      {kSemiAuto, 2, 7, 6},
      {kAuto, 3, 5, 4},
      // The automatic holder has no pair for positions 4..6.
      {kAuto, 4, 10, 10},
  };
  for (const Case& c : cases) {
    p.holderType = static_cast<float>(c.holder);
    CorrectionState w;
    w.componentA = 10;
    w.componentB = 10;
    subtractHolder(w, p, c.position);
    EXPECT_FLOAT_EQ(w.componentA, c.a)
        << "holder " << static_cast<int>(c.holder) << " P" << c.position;
    EXPECT_FLOAT_EQ(w.componentB, c.b)
        << "holder " << static_cast<int>(c.holder) << " P" << c.position;
  }
}

// Unequal components make a swap as visible as a sign change. Manual positions 3 to 5 negate both;
// automatic position 2 gives (-b, a) and position 3 gives (b, -a), two opposite quarter turns.
TEST(Correction, AxesOfThePosition) {
  struct Case {
    config::HolderType holder;
    int position;
    float a, b;
  };
  const Case cases[] = {
      {kManual, 1, 1, 2},   {kManual, 2, 1, 2},    {kManual, 3, -1, -2}, {kManual, 4, -1, -2},
      {kManual, 5, -1, -2}, {kManual, 6, 1, 2},    {kAuto, 1, 1, 2},     {kAuto, 2, -2, 1},
      {kAuto, 3, 2, -1},    {kSemiAuto, 2, -2, 1},
  };
  for (const Case& c : cases) {
    CorrectionState w;
    w.componentA = 1;
    w.componentB = 2;
    orientAxes(w, c.holder, c.position);
    // Exact comparison works because only order and signs change, so nothing is rounded.
    EXPECT_EQ(w.componentA, c.a) << "holder " << static_cast<int>(c.holder) << " P" << c.position;
    EXPECT_EQ(w.componentB, c.b) << "holder " << static_cast<int>(c.holder) << " P" << c.position;
  }
}

// Scaling begins at component x 10^(5 - start) and divides both values by ten until neither
// exceeds 19.99 in size, counting up from start. Afterwards component = mantissa x 10^(counter -
// 5): 250 from 0 begins at 2.5e7, needs seven divisions to reach 2.5, and 2.5 x 10^2 is 250 again.
TEST(Correction, NormalizedPair) {
  struct Case {
    float a, b, start, mantissaA, mantissaB, counter;
  };
  const Case cases[] = {
      {1.84f, 13.67f, 4, 1.84f, 13.67f, 5},  // 18.4 and 136.7 divided once
      {250, 3, 0, 2.5f, 0.03f, 7},           // divided seven times
      {0.0001f, 0, 0, 10, 0, 0},             // small pairs keep small mantissas
      {19.99f, 0, 5, 19.99f, 0, 5},          // the limit itself is kept
      {0, -20, 5, 0, -2, 6},                 // either mantissa can force the division
      {0, 0, 3, 0, 0, 3},
  };
  for (const Case& c : cases) {
    CorrectionState w;
    w.componentA = c.a;
    w.componentB = c.b;
    normalizePair(w, c.start);
    EXPECT_NEAR(w.mantissaA, c.mantissaA, 1e-5f) << c.a << ", " << c.b << " from " << c.start;
    EXPECT_NEAR(w.mantissaB, c.mantissaB, 1e-5f) << c.a << ", " << c.b << " from " << c.start;
    EXPECT_EQ(w.scaleCounter, c.counter) << c.a << ", " << c.b << " from " << c.start;
  }
}

// Infinity divided by ten is still infinity, so a loop that waits only for the value to drop below
// the limit would never end. The counter must stay at its start value.
TEST(Correction, InfinitePairEndsTheScaling) {
  CorrectionState w;
  w.componentA = INFINITY;
  w.componentB = 1;
  normalizePair(w, 0);
  EXPECT_EQ(w.scaleCounter, 0);
}

// repetitionCount holds the number of the repetition being stored and is one higher afterwards.
// Two repetitions pass through unchanged; from the third on the pair is replaced by the mean of
// the newest three, so the last step gives (3 + 4 + 8) / 3 = 5.
TEST_F(StepTest, RepeatAveragesTheLastThree) {
  link.repetitionCount = 1;
  link.rangeDigit = 4;
  const float values[] = {1, 2, 3, 4, 8};
  const float expectedA[] = {1, 2, 2, 3, 5};
  for (int i = 0; i < 5; ++i) {
    work.componentA = values[i];
    // Ten times the first component, so that mixing up the two histories would show.
    work.componentB = 10 * values[i];
    accumulateRepeat(work, link, 2, kManual, con);
    EXPECT_EQ(link.repetitionCount, i + 2) << "repetition " << i + 1;
    EXPECT_FLOAT_EQ(work.componentA, expectedA[i]) << "repetition " << i + 1;
    EXPECT_FLOAT_EQ(work.componentB, 10 * expectedA[i]) << "repetition " << i + 1;
    EXPECT_EQ(work.averaged, i >= 2) << "repetition " << i + 1;
  }
  // One line per repetition from row 4 (manual holder), column 56.
  EXPECT_EQ(listLine(4), " 1. P2  +1.00 +10.00 E+0");
  // The list shows the repetition's own value, +8.00, although the pair handed on is already the
  // mean 5.
  EXPECT_EQ(listLine(8), " 5. P2  +8.00 +80.00 E+0");
}

// With range digit 2 the factor is 100, so 0.0123 is shown as 1.23 and -0.05 as -5.00, followed by
// the exponent 2 - 4 = -2.
TEST_F(StepTest, RepeatListOfTheAutomaticHolderStartsOnRowSix) {
  link.repetitionCount = 1;
  link.rangeDigit = 2;
  work.componentA = 0.0123f;
  work.componentB = -0.05f;
  accumulateRepeat(work, link, 3, kAuto, con);
  // The values are shown in units of the range: x 10^(4 - 2).
  EXPECT_EQ(listLine(6), " 1. P3  +1.23  -5.00 E-2");
}

TEST_F(StepTest, RepeatPastTheTenthLeavesThePairAlone) {
  link.repetitionCount = kRepetitionLimit + 1;
  work.componentA = 7;
  work.componentB = 8;
  // A history of 100s exposes an unwanted average: it would give (100 + 100 + 7) / 3 = 69 instead
  // of 7.
  work.repeatFirst.fill(100);
  accumulateRepeat(work, link, 1, kManual, con);
  EXPECT_EQ(link.repetitionCount, kRepetitionLimit + 1);
  EXPECT_EQ(work.componentA, 7);
  EXPECT_EQ(work.componentB, 8);
  EXPECT_FALSE(work.averaged);
}

// On range digit 0 the factor is 10^4, which makes this value 1e10, far wider than its column. The
// text must not run on into row 5, where repetition 2 is listed.
TEST_F(StepTest, RepeatLineOfAHugeValueStaysOnItsRow) {
  link.repetitionCount = 1;
  link.rangeDigit = 0;
  work.componentA = 1e6f;
  work.componentB = 0;
  accumulateRepeat(work, link, 1, kManual, con);
  EXPECT_EQ(listLine(5), "");
  EXPECT_EQ(listLine(4).substr(0, 4), " 1. ");
}

TEST_F(StepTest, FirstPositionFixesTheExponent) {
  measure(1, 1.84f, 13.67f);
  expectPosition(1, 1.84f, 13.67f, "first");
  EXPECT_EQ(readings.exponent, 0);
  EXPECT_EQ(work.positionExponent, 0);
}

// The stored mantissas share one exponent. When a new pair raises it from 0 to 1, the pairs
// already stored have to be divided by ten, or their values would silently grow tenfold.
TEST_F(StepTest, LargerExponentRescalesEarlierPositions) {
  measure(1, 1.84f, 13.67f);  // exponent 0
  measure(2, 184, 30);        // 18.4 and 3 x 10^1
  EXPECT_EQ(readings.exponent, 1);
  expectPosition(1, 0.184f, 1.367f, "rescaled");
  expectPosition(2, 18.4f, 3, "new");
}

// The opposite case: the common exponent never falls for a later position, so the new pair is
// converted instead and 0.184 x 10^-1 is stored as 0.0184.
TEST_F(StepTest, SmallerExponentJoinsTheCommonOne) {
  measure(1, 1.84f, 13.67f);    // exponent 0
  measure(2, 0.0184f, 0.003f);  // 0.184 and 0.03 x 10^-1
  EXPECT_EQ(readings.exponent, 0);
  expectPosition(1, 1.84f, 13.67f, "kept");
  expectPosition(2, 0.0184f, 0.003f, "scaled");
}

// A new position 1 whose exponent is below the common one starts a new set. Here 0.0184 from range
// digit 3 is scaled by 100 to 1.84 without any division, which gives the exponent 3 - 5 = -2.
TEST_F(StepTest, PositionOneOnASmallerRangeDropsTheOthers) {
  measure(1, 1.84f, 13.67f);
  measure(2, 1.5f, 13);
  EXPECT_EQ(state.restartRequest, kSaveReady);
  console::placeCursor(con, 21, 1);
  console::printText(con, "message");
  measure(1, 0.0184f, 0.1367f, 3);  // exponent -2
  EXPECT_EQ(readings.exponent, -2);
  expectPosition(1, 1.84f, 13.67f, "again");
  // A position fills two slots, 2n - 1 and 2n, so the slots from 3 on belong to the dropped
  // positions.
  for (int n = 3; n <= kSlotCount; ++n) {
    EXPECT_FALSE(slotMeasured(readings, n)) << n;
  }
  EXPECT_EQ(state.restartRequest, 0);
  // The header is drawn again and the old position 2 and results are gone.
  EXPECT_EQ(row(4).substr(0, 11), "SPEC01 / A ");
  EXPECT_EQ(row(12), "");
  EXPECT_EQ(row(13), "");
  EXPECT_EQ(row(14), "");
  // The message rows below the result block stay.
  EXPECT_EQ(row(21), "message");
}

// With a larger exponent the other positions survive: 18.4 is stored as 1.84 x 10^1, position 2
// goes from 1.5 to 0.15, and the set stays ready to save.
TEST_F(StepTest, PositionOneOnALargerRangeRescalesTheOthers) {
  measure(1, 1.84f, 13.67f);
  measure(2, 1.5f, 13);
  measure(1, 18.4f, 136.7f);  // exponent 1
  EXPECT_EQ(readings.exponent, 1);
  expectPosition(1, 1.84f, 13.67f, "again");
  expectPosition(2, 0.15f, 1.3f, "kept");
  EXPECT_EQ(state.restartRequest, kSaveReady);
}

TEST_F(StepTest, AveragedPositionOneKeepsTheOthers) {
  measure(1, 1.84f, 13.67f);
  measure(2, 1.5f, 13);
  // The next measurement counts as the third repetition and is averaged with entries 1 and 2.
  // Equal values in all three keep the mean at the reading itself.
  link.repetitionCount = 3;
  work.repeatFirst[1] = 0.0184f;
  work.repeatFirst[2] = 0.0184f;
  work.repeatSecond[1] = 0.1367f;
  work.repeatSecond[2] = 0.1367f;
  measure(1, 0.0184f, 0.1367f);
  EXPECT_TRUE(work.averaged);
  // Alone, this pair would have the exponent -1 and, as a plain position 1, drop position 2. An
  // averaged one joins the common exponent instead.
  EXPECT_EQ(readings.exponent, 0);
  expectPosition(1, 0.0184f, 0.1367f, "averaged");
  expectPosition(2, 1.5f, 13, "kept");
}

TEST_F(StepTest, UnsetExponentIsFixedByAnyPosition) {
  measure(2, 1.5f, 13);
  EXPECT_EQ(readings.exponent, 0);
  expectPosition(2, 1.5f, 13, "without position 1");
}

TEST_F(StepTest, AutomaticHolderRefusesPositionsAboveThree) {
  useHolder(kAuto);
  measure(1, 1.84f, 13.67f);
  const ReadingSet before = readings;
  const int bellsBefore = bells();
  // If accepted, this pair would raise the exponent to 2, so a change made before the refusal
  // would show in the comparison with the saved copy.
  measure(4, 184, 1367);
  EXPECT_EQ(readings.slots, before.slots);
  EXPECT_EQ(readings.exponent, before.exponent);
  EXPECT_EQ(row(1).substr(51), "  ### Position not in holder");
  EXPECT_EQ(bells(), bellsBefore + 1);
}

TEST_F(StepTest, SaveKeyFollowsTheCompleteness) {
  measure(1, 1.84f, 13.67f);
  EXPECT_EQ(state.restartRequest, 0);
  EXPECT_FALSE(con.slots[8].enabled);
  measure(2, 1.5f, 13);
  EXPECT_EQ(state.restartRequest, kSaveReady);
  EXPECT_EQ(con.slots[8].label, " Save ");
  EXPECT_TRUE(con.slots[8].enabled);
  for (int n = 1; n <= 6; ++n) {
    EXPECT_TRUE(con.slots[static_cast<std::size_t>(n)].enabled) << "F" << n;
  }
  // A third manual position: not complete, but the two-position result stays.
  measure(3, -1.84f, -13.67f);
  // Key 8 follows the positions measured so far, while restartRequest and result still describe
  // the finished two-position set.
  EXPECT_EQ(con.slots[8].label, "      ");
  EXPECT_FALSE(con.slots[8].enabled);
  EXPECT_EQ(state.restartRequest, kSaveReady);
  EXPECT_EQ(result.positionsDone, 2);
  EXPECT_EQ(row(14), "-------------------------------------------");
}

// Replies at the ends of the four digits of every range, with extreme constants:
// the stored mantissas stay within 19.99 and everything shown keeps its columns.
TEST_F(StepTest, ReadingsAtTheLimitsStayInTheirFields) {
  // In the second set gain / volume is 72 / 0.01 = 7200, so a reading of 9999 reaches about 9e7
  // after the phase turn.
  const config::ParameterSet extremes[] = {unitParameters(kManual), [] {
                                             config::ParameterSet p = unitParameters(kManual);
                                             p.gain = 72;
                                             p.specimenVolume = 0.01f;
                                             p.phase = 72;
                                             return p;
                                           }()};
  for (const config::ParameterSet& p : extremes) {
    for (int range = 0; range <= 6; ++range) {
      for (float counts : {9999.0f, -9999.0f, 0.0f, 1.0f}) {
        // Without this, position 1 would be judged against the exponent left by the previous pass.
        clearReadings(readings);
        state.restartRequest = 0;
        params = p;
        // The range digit places the decimal point: 9999 counts are 99.99 on range 4 and 9999 on
        // range 6.
        const float reading = counts / std::pow(10.0f, static_cast<float>(6 - range));
        for (int pos = 1; pos <= 4; ++pos) {
          measure(pos, reading, -reading, range);
        }
        const std::string label =
            "range " + std::to_string(range) + " counts " + std::to_string(counts);
        for (int n = 1; n <= 8; ++n) {
          EXPECT_LE(std::fabs(slot(readings, n)), kMantissaLimit) << label << " slot " << n;
        }
        // The pass with zero counts matters here, since dividing by a zero modulus would give a
        // value that is not finite.
        EXPECT_TRUE(std::isfinite(result.modulus)) << label;
        EXPECT_TRUE(std::isfinite(result.precision)) << label;
        for (int r = 11; r <= 14; ++r) {
          EXPECT_LE(row(r).size(), 37u) << label << " row " << r;
        }
        EXPECT_EQ(row(15), "-------------------------------------------") << label;
        EXPECT_EQ(row(16).size(), 37u) << label;
        EXPECT_EQ(fullRow(17).substr(21, 15), "A/m   Precision") << label;
      }
    }
  }
}

// The simulator's forward model through the reply text and back: every holder and
// shape at both speeds, for specimens over five decades, gives back the vector, its
// modulus and its direction to within the resolution of the four-digit readings.
TEST_F(StepTest, ForwardModelReadingsGiveBackTheSpecimen) {
  // The fixed seed repeats the same specimens on every run, so the trial number in a failure
  // message identifies its case.
  std::mt19937 random(20250101);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_real_distribution<double> decade(-3, 2);
  std::uniform_real_distribution<double> volumes(1, 15);
  const sim::Holder holders[] = {sim::Holder::Auto, sim::Holder::SemiAuto, sim::Holder::Manual};
  const sim::SpecimenShape shapes[] = {sim::SpecimenShape::Cylinder, sim::SpecimenShape::Cube};
  const sim::Speed speeds[] = {sim::Speed::High, sim::Speed::Low};
  constexpr double kDegrees = 180.0 / 3.14159265358979;
  int trial = 0;
  for (sim::Holder holder : holders) {
    for (sim::SpecimenShape shape : shapes) {
      for (sim::Speed speed : speeds) {
        for (int n = 0; n < 40; ++n, ++trial) {
          sim::SimConfig config;
          config.holder = holder;
          config.shape = shape;
          const double scale = std::pow(10.0, decade(random));
          config.specimenRemanence = {scale * unit(random), scale * unit(random),
                                      scale * unit(random)};
          config.specimenVolume = volumes(random);
          // Holder moments of a few per cent of the specimen's.
          const double h = 0.03 * scale * config.specimenVolume;
          config.holderStd = {h * unit(random), h * unit(random)};
          for (sim::Pair& pair : config.holderAuto) {
            pair = {h * unit(random), h * unit(random)};
          }
          const bool high = speed == sim::Speed::High;
          const double gain = high ? config.gainHigh : config.gainLow;

          // The double cast needs both enums to give the same holder the same number; renumbering
          // one alone would test the wrong holder.
          const auto holderType = static_cast<config::HolderType>(static_cast<int>(holder));
          useHolder(holderType);
          clearReadings(readings);
          state.restartRequest = 0;
          params.specimenType = static_cast<float>(shape);
          params.rotationSpeed = high ? 0.0f : 1.0f;
          params.gain = static_cast<float>(gain);
          params.phase = static_cast<float>(high ? config.phaseHigh : config.phaseLow);
          params.specimenVolume = static_cast<float>(config.specimenVolume);
          // The simulator takes the holder's whole moment, but the correction subtracts from
          // components already divided by the volume. A moment of 0.3 with volume 10 therefore
          // becomes 0.03.
          const auto perVolume = [&](const sim::Pair& pair) {
            return std::array<float, 2>{static_cast<float>(pair.a / config.specimenVolume),
                                        static_cast<float>(pair.b / config.specimenVolume)};
          };
          params.holderStd = perVolume(config.holderStd);
          for (std::size_t k = 0; k < 3; ++k) {
            params.holderAuto[k] = perVolume(config.holderAuto[k]);
          }

          double coarsest = 0;
          const int positions = holderPositions(holderType);
          for (int p = 1; p <= positions; ++p) {
            const auto [first, second] = sim::readingsFor(config, holder, shape, p, speed);
            link.reply = sim::measurementReply(first, second, sim::kAutoRange, false, 0);
            const ilink::ParsedReply parsed = ilink::parseMeasurementReply(link.reply);
            ASSERT_FALSE(parsed.formatError) << link.reply;
            // One count on range digit d is worth 10^(d - 6), for example 0.01 on digit 4. The
            // coarsest position sets the tolerance for the combined result.
            coarsest = std::max(coarsest, std::pow(10.0, parsed.rangeDigit - 6));
            measure(p, parsed.firstReading, parsed.secondReading,
                    static_cast<int>(parsed.rangeDigit));
          }
          // A fatal check, because the comparisons below would otherwise run on an incomplete
          // result.
          ASSERT_EQ(result.positionsDone, positions) << "trial " << trial;
          ASSERT_EQ(state.restartRequest, kSaveReady) << "trial " << trial;

          const sim::Vec3& m = config.specimenRemanence;
          const double size = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
          // Half a count of the coarsest range through gain and volume, the factor
          // 0.707 of the cube, and single precision.
          const double tolerance = coarsest * gain / config.specimenVolume + 2e-4 * size;
          // The means and the modulus are mantissas of the common exponent; this factor takes them
          // back to the specimen's units.
          const double e = std::pow(10.0, static_cast<double>(readings.exponent));
          const double got[] = {static_cast<double>(result.meanX) * e,
                                static_cast<double>(result.meanY) * e,
                                static_cast<double>(result.meanZ) * e};
          const std::string label = "trial " + std::to_string(trial) + " holder " +
                                    std::to_string(static_cast<int>(holderType)) + " shape " +
                                    std::to_string(static_cast<int>(shape)) + " speed " +
                                    std::to_string(high ? 0 : 1);
          for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], m[static_cast<std::size_t>(i)], tolerance)
                << label << " axis " << i;
          }
          EXPECT_NEAR(static_cast<double>(result.modulus) * e, size, 2 * tolerance) << label;
          const Direction d = directionOf(result.meanX, result.meanY, result.meanZ);
          const double horizontal = std::hypot(m[0], m[1]);
          // Declination loses its meaning as the vector nears the vertical. Above this limit the
          // allowed error stays below 2 / 20 = 0.1 radian, about 5.7 degrees, plus the small
          // constant.
          if (horizontal > 20 * tolerance) {
            double expected = std::atan2(m[1], m[0]) * kDegrees;
            if (expected < 0) {
              expected += 360;
            }
            double diff = std::fabs(static_cast<double>(d.declination) - expected);
            // Angles wrap at 360: 359.9 against 0.1 differs by 359.8 at first, and the minimum
            // turns that into 0.2.
            diff = std::min(diff, 360 - diff);
            EXPECT_LT(diff, 2 * tolerance / horizontal * kDegrees + 1e-3) << label;
          }
          EXPECT_NEAR(static_cast<double>(d.inclination), std::atan2(m[2], horizontal) * kDegrees,
                      2 * tolerance / size * kDegrees + 1e-3)
              << label;
        }
      }
    }
  }
}

// The link on a scripted instrument for processResult.
class ReplyStepTest : public StepTest {
 protected:
  // The link is set up as if a "g" had just been sent. EXPECT is used because googletest's fatal
  // assertions return from the function, which a constructor does not permit.
  ReplyStepTest() {
    plat.setPeer(&peer);
    std::string err;
    EXPECT_TRUE(plat.openSerial(1, &err)) << err;
    link.channelOpen = true;
    link.lastCommand = "g";
  }
  platform::ScriptedPeer peer;
};

// At the limit processResult ends the series by sending "x". The reading in the answer still
// counts: slot 1 is filled and the counter moves one past the limit.
TEST_F(ReplyStepTest, TenthRepetitionEndsTheSeries) {
  state.repeatRequested = true;
  link.repeatActive = true;
  link.repetitionCount = kRepetitionLimit;
  state.positionNumber = 1;
  peer.addReply("x", "GR4M* +0184 +1367 A4| 0.1%");
  ASSERT_TRUE(run([&] { processResult(readings, work, result, params, state, link, con, screen); }))
      << lastExhaustion;
  EXPECT_EQ(peer.sent(), "x");
  EXPECT_FALSE(link.repeatActive);
  EXPECT_GE(bells(), 1);
  EXPECT_EQ(link.repetitionCount, kRepetitionLimit + 1);
  EXPECT_TRUE(slotMeasured(readings, 1));
}

TEST_F(ReplyStepTest, ReplyWithoutMarkerStoresNothing) {
  state.positionNumber = 1;
  // Unlike the reply in the test above, this one has neither the * nor the | character. Rejected
  // text must leave the exponent unset as well, since a stored one would decide how later
  // positions are scaled.
  peer.sendAt(0.5, "GR4M +0184 +1367 A4  0.1%\r");
  ASSERT_TRUE(run([&] { processResult(readings, work, result, params, state, link, con, screen); }))
      << lastExhaustion;
  EXPECT_TRUE(link.formatError);
  EXPECT_FALSE(slotMeasured(readings, 1));
  EXPECT_EQ(readings.exponent, notMeasured);
}

}  // namespace
}  // namespace orvik
