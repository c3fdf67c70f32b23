/*
 * Turns one instrument reply into a stored, displayed and evaluated holder position. processResult
 * waits for the reply and hands it to storeReading, which runs phase and gain, holder subtraction,
 * axis mapping, the optional repeat mean and the scaling in that order. The steps pass the pair
 * along in CorrectionState, each rewriting what the one before left there. The holder must be
 * subtracted before the axes are mapped, because its pair is applied to the components before
 * their signs and order change. Stored mantissas share one exponent, so a new reading can rescale
 * or clear positions measured earlier.
 */
#include "orvik/correction.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "picture/picture.h"

namespace orvik {

namespace {

// Serves both the cursor and the cut of the list line, so the two stay in step.
constexpr int kRepeatColumn = 56;
// The result block of every layout ends on this row; below are the messages.
constexpr int kLastResultRow = 20;
float tenPower(float exponent) {
  return std::pow(10.0f, exponent);
}

// Position k owns slots 2k - 1 and 2k: position 2 is slots 3 and 4. Both take the same factor,
// which keeps the direction of the pair.
void scalePosition(ReadingSet& readings, int position, float factor) {
  slot(readings, 2 * position - 1) *= factor;
  slot(readings, 2 * position) *= factor;
}

}  // namespace

void refusePosition(console::Console& con) {
  console::blankStatus(con);
  console::setColor(con, console::kColorError);
  console::showStatus(con, kPositionNotInHolder);
  // The normal colour is set again here, or whatever is printed next would appear in the error
  // colour.
  console::setColor(con, console::kColorNormal);
  console::beep(con);
}

void correctPhaseGain(CorrectionState& work, float firstReading, float secondReading,
                      const config::ParameterSet& params) {
  // The pair is turned by the negated phase. With a phase of 90 degrees c is 0 and s is -1, so a
  // becomes -secondReading and b becomes firstReading.
  const float phi = -params.phase / kDegreesPerRadian;
  const float c = std::cos(phi);
  const float s = std::sin(phi);
  const float a = firstReading * c + secondReading * s;
  const float b = -firstReading * s + secondReading * c;
  work.componentA = a * params.gain / params.specimenVolume;
  work.componentB = b * params.gain / params.specimenVolume;
  // Taken before subtractHolder runs, so the modulus still contains the holder's share.
  work.pairModulus =
      std::sqrt(work.componentA * work.componentA + work.componentB * work.componentB);
}

void subtractHolder(CorrectionState& work, const config::ParameterSet& params, int positionNumber) {
  if (!automaticHolder(holderTypeOf(params))) {
    work.componentA -= params.holderStd[0];
    work.componentB -= params.holderStd[1];
    return;
  }
  // The range test also keeps the index into holderAuto between 0 and 2.
  if (positionNumber < 1 || positionNumber > 3) {
    return;
  }
  const auto& pair = params.holderAuto[static_cast<std::size_t>(positionNumber - 1)];
  work.componentA -= pair[0];
  work.componentB -= pair[1];
}

void orientAxes(CorrectionState& work, config::HolderType holderType, int positionNumber) {
  if (!automaticHolder(holderType)) {
    if (positionNumber >= 3 && positionNumber <= 5) {
      work.componentA = -work.componentA;
      work.componentB = -work.componentB;
    }
    return;
  }
  // The sign is changed before the swap, so it travels with its component: position 2 turns (a, b)
  // into (-b, a), position 3 into (b, -a).
  if (positionNumber == 2) {
    work.componentB = -work.componentB;
  } else if (positionNumber == 3) {
    work.componentA = -work.componentA;
  }
  if (positionNumber > 1) {
    std::swap(work.componentA, work.componentB);
  }
}

void accumulateRepeat(CorrectionState& work, ilink::InstrumentLink& link, int positionNumber,
                      config::HolderType holderType, console::Console& con) {
  const int count = link.repetitionCount;
  // Past the tenth repetition the series is over: the list and the store have no
  // room, and a mean with the values of an earlier position would be wrong.
  if (count < 1 || count > kRepetitionLimit) {
    return;
  }
  // The scale and the printed exponent cancel. With range digit 2, a component of 0.0523 is
  // multiplied by 100 and shown as +5.23 with exponent -2.
  const float scale = tenPower(4 - link.rangeDigit);
  // Repetition 1 goes on row 6 with the automatic holder and on row 4 with the manual one.
  const int row = count + (automaticHolder(holderType) ? 5 : 3);
  std::string line = picture::formatPicture("##. P# +##.## +##.## E+#",
                                            {count, positionNumber, work.componentA * scale,
                                             work.componentB * scale, link.rangeDigit - 4});
  // An overflowing value must not wrap onto the next row of the list.
  line.resize(std::min<std::size_t>(line.size(), console::kCols + 1 - kRepeatColumn));
  console::placeCursor(con, row, kRepeatColumn);
  console::printLine(con, line);

  // The repetition number is itself the index, which is why the arrays have one element more than
  // the limit.
  const auto index = static_cast<std::size_t>(count);
  work.repeatFirst[index] = work.componentA;
  work.repeatSecond[index] = work.componentB;
  // From here the count names the next repetition, so a value below 4 means that fewer than three
  // are stored and the single pair stands.
  link.repetitionCount = count + 1;
  if (link.repetitionCount < 4) {
    return;
  }
  const int last = link.repetitionCount - 1;
  // After the third repetition the count is 4 and entries 1 to 3 are averaged; after the fifth it
  // is 6 and entries 3 to 5 are.
  const int first = link.repetitionCount == 4 ? 1 : link.repetitionCount - 3;
  float sumA = 0;
  float sumB = 0;
  for (int i = first; i <= last; ++i) {
    sumA += work.repeatFirst[static_cast<std::size_t>(i)];
    sumB += work.repeatSecond[static_cast<std::size_t>(i)];
  }
  const auto n = static_cast<float>(last - first + 1);
  work.componentA = sumA / n;
  work.componentB = sumB / n;
  work.averaged = true;
}

// With startCounter 3 a component of 0.5 is scaled by 100 to 50, which is over the limit; one
// division gives 5.0 and counter 4, and 5.0 x 10^(4 - 5) is 0.5 again.
void normalizePair(CorrectionState& work, float startCounter) {
  work.scaleCounter = startCounter;
  const float scale = tenPower(5 - startCounter);
  work.mantissaA = work.componentA * scale;
  work.mantissaB = work.componentB * scale;
  // Dividing an infinite mantissa leaves it infinite, so without the finite tests this loop would
  // not end.
  while (
      std::isfinite(work.mantissaA) && std::isfinite(work.mantissaB) &&
      (std::fabs(work.mantissaA) > kMantissaLimit || std::fabs(work.mantissaB) > kMantissaLimit)) {
    work.mantissaA /= 10;
    work.mantissaB /= 10;
    work.scaleCounter += 1;
  }
}

bool positionOffered(const config::ParameterSet& params, int positionNumber) {
  return positionNumber >= 1 && positionNumber <= holderPositions(holderTypeOf(params));
}

void storeReading(ReadingSet& readings, CorrectionState& work, MagnetizationResult& result,
                  const config::ParameterSet& params, RunState& run, ilink::InstrumentLink& link,
                  console::Console& con, MeasurementScreen& screen) {
  const int p = run.positionNumber;
  const config::HolderType holderType = holderTypeOf(params);
  // The automatic holder has three positions: a reading of a fourth would have no
  // holder pair and no place in the set, and its exponent would rescale the others.
  if (!positionOffered(params, p)) {
    refusePosition(con);
    return;
  }

  correctPhaseGain(work, link.firstReading, link.secondReading, params);
  subtractHolder(work, params, p);
  orientAxes(work, holderType, p);
  if (link.repetitionCount != 0) {
    accumulateRepeat(work, link, p, holderType, con);
  }
  normalizePair(work, link.rangeDigit);
  // The mantissas go in under their own exponent; the scalePosition call further down converts
  // them to the common one.
  slot(readings, 2 * p - 1) = work.mantissaA;
  slot(readings, 2 * p) = work.mantissaB;
  work.positionExponent = work.scaleCounter - 5;
  const float exponent = work.positionExponent;

  bool othersPresent = false;
  // The new pair is already stored, so for positions 2 to 6 this scan also meets the position just
  // measured.
  for (int k = 2; k <= 6; ++k) {
    othersPresent = othersPresent || slotMeasured(readings, 2 * k);
  }
  // A first position fixes the common exponent. So does any position while none is
  // set, which would otherwise be scaled by 10^-9999 to zero.
  if ((!othersPresent && p == 1 && !work.averaged) || !measured(readings.exponent)) {
    readings.exponent = exponent;
  }
  // Going from exponent -2 to -1 gives a factor of 0.1, so an earlier 15.0 becomes 1.5. Position p
  // is left out because its mantissas already belong to the new exponent.
  if (exponent > readings.exponent) {
    const float factor = tenPower(readings.exponent - exponent);
    for (int k = 1; k <= 6; ++k) {
      if (k != p && slotMeasured(readings, 2 * k)) {
        scalePosition(readings, k, factor);
      }
    }
    readings.exponent = exponent;
    showPositionTable(con, screen, readings, params, run, link, link.reply);
  }
  // A higher exponent was made common above, so a difference left here means that position 1 came
  // in lower.
  if (othersPresent && p == 1 && !work.averaged && readings.exponent != exponent) {
    // Position 1 again on another range: the others cannot keep their exponent.
    for (int n = 3; n <= kSlotCount; ++n) {
      slot(readings, n) = notMeasured;
    }
    readings.exponent = exponent;
    run.restartRequest = 0;
    showMeasurementHeader(con, screen, params, run, link);
    // The rows of the dropped positions and their results would still be read as
    // the step's values.
    for (int row = screen.tableRow + 2; row <= kLastResultRow; ++row) {
      console::placeCursor(con, row, 1);
      console::printText(con, console::blanks(kHeaderWidth));
    }
  }
  // A reading at exponent -3 in a set at -2 is multiplied by 0.1; with equal exponents the factor
  // is 1.
  scalePosition(readings, p, tenPower(exponent - readings.exponent));

  showPositionTable(con, screen, readings, params, run, link, link.reply);
  // The result must be computed before offerSave, since positionsDone decides whether the set
  // counts as complete.
  computeResult(result, readings, holderType,
                specimenShapeOf(params) == config::SpecimenShape::kCube);
  offerSave(con, run, setComplete(readings, result.positionsDone));
  if (run.restartRequest == kSaveReady) {
    showResultLines(con, screen, readings, result);
  }
}

void processResult(ReadingSet& readings, CorrectionState& work, MagnetizationResult& result,
                   const config::ParameterSet& params, RunState& run, ilink::InstrumentLink& link,
                   console::Console& con, MeasurementScreen& screen) {
  // The count names the repetition still awaited, so the command goes out before the tenth reply
  // is read, and that reply is still stored.
  if (run.repeatRequested && link.repetitionCount == kRepetitionLimit) {
    ilink::sendCommand(link, "x");
    link.repeatActive = false;
    console::beep(con);
  }
  ilink::awaitReply(link);
  if (link.stopRequest || link.formatError) {
    return;
  }
  storeReading(readings, work, result, params, run, link, con, screen);
}

}  // namespace orvik
