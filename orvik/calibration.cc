/*
 * Turns one measurement of the standard into the gain and phase of the current speed and lets the
 * operator keep or drop them. The handler holds the function keys, sets the normal measuring time,
 * sends "g" and takes the two readings from the link. The result goes first into the working pair
 * p.gain and p.phase, and reaches the constants of the speed only after it passes the acceptance
 * test and the operator answers Y. Whether saved, declined or rejected, the four stored constants
 * are then reloaded, so an unsaved result does not linger in them.
 */
#include "orvik/calibration.h"

#include <cmath>
#include <string>

#include "config/parameter_file.h"
#include "console/console.h"
#include "link/link.h"
#include "orvik/correction.h"
#include "orvik/handlers.h"
#include "orvik/measure.h"
#include "orvik/panel.h"
#include "orvik/parameters.h"
#include "orvik/results.h"
#include "orvik/settings.h"
#include "picture/picture.h"

namespace orvik {

namespace {

using config::RotationSpeed;

constexpr int kGainRow = 19;
constexpr int kCheckRow = 21;
constexpr int kLastHeldKey = 9;

bool lowSpeed(float rotationSpeed) {
  return rotationSpeed == 1;
}

// The calibration constants of both speeds back from PARVX3.CFG, so that only a
// written value survives the calibration. The other settings stay as the run has
// them: a holder or specimen type chosen with F7 is kept until the next write. When
// the file cannot be read, the constants held before the calibration (fallback)
// come back and the operator is told.
void restoreStoredConstants(Orvik& o, const config::ParameterSet& fallback) {
  // The file is read into a copy, so a failed read cannot leave o.params half changed.
  config::ParameterSet stored = o.params;
  bool manipulatorReady = false;
  bool orientationIllegal = false;
  std::string damage;
  const bool read =
      config::readParameterFile(stored, &manipulatorReady, &orientationIllegal, &damage);
  const config::ParameterSet& source = read ? stored : fallback;
  o.params.gainHigh = source.gainHigh;
  o.params.phaseHigh = source.phaseHigh;
  o.params.gainLow = source.gainLow;
  o.params.phaseLow = source.phaseLow;
  config::selectSpeedPair(o.params);
  if (read) {
    return;
  }
  console::Console& con = o.con;
  console::clearRows(con, console::kMessageRow);
  console::placeCursor(con, console::kMessageRow, 1);
  reportParameterFileDamage(con, {});
  console::printText(con, " --> Press any key to continue");
  console::waitKey(con);
}

}  // namespace

void setNormalTime(ilink::InstrumentLink& link) {
  ilink::exchange(link, ilink::kNormalTime);
  // Matches only at the start of the reply. Without that confirmation the former time base stays,
  // and the time-out of a later "g" follows it.
  if (link.reply.rfind("Normal", 0) == 0) {
    link.timeCode = "   ";
    link.timeBase = 880;
  }
}

CalibrationConstants calibrationFromReadings(float firstReading, float secondReading,
                                             float moment) {
  CalibrationConstants c;
  c.phase = atan2Degrees(firstReading, secondReading);
  // Readings 3 and 4 give r = 5, so a moment of 34 gives a gain of 6.8. At that size the addend
  // vanishes in float rounding; it matters only when r is practically zero.
  const float r = std::sqrt(firstReading * firstReading + secondReading * secondReading);
  c.gain = moment / (r + kReadingAddend);
  return c;
}

bool calibrationAccepted(float gain, float phase, float rotationSpeed) {
  const bool low = lowSpeed(rotationSpeed);
  const float referenceGain = low ? kNominalGainLow : kNominalGainHigh;
  const float referencePhase = low ? kNominalPhaseLow : kNominalPhaseHigh;
  // Written as a negated range so that a NaN gain fails too. The limits are 5.78 to 7.82 at high
  // speed and 61.2 to 82.8 at low speed.
  if (!(gain >= kGainToleranceLow * referenceGain && gain <= kGainToleranceHigh * referenceGain)) {
    return false;
  }
  // The accepted phases, -63 to -13 and 47 to 97 degrees, stay clear of the jump at 180, so no
  // wrap-around is needed.
  return std::fabs(phase - referencePhase) <= kPhaseTolerance;
}

HeldKeys holdFunctionKeys(Orvik& o) {
  HeldKeys held;
  held.showStartLabel = o.run.showStartLabel;
  // F10 is recorded although it is not disabled below, because the release sets all ten keys.
  for (int key = 1; key <= 10; ++key) {
    held.enabled[static_cast<std::size_t>(key)] =
        o.con.slots[static_cast<std::size_t>(key)].enabled;
  }
  for (int key = 1; key <= kLastHeldKey; ++key) {
    console::disableKey(o.con, key);
  }
  return held;
}

void releaseFunctionKeys(Orvik& o, const HeldKeys& held) {
  for (int key = 1; key <= 10; ++key) {
    if (held.enabled[static_cast<std::size_t>(key)]) {
      console::enableKey(o.con, key);
    } else {
      console::disableKey(o.con, key);
    }
  }
  o.run.showStartLabel = held.showStartLabel;
}

void calibrationHandler(Orvik& o) {
  console::Console& con = o.con;
  ilink::InstrumentLink& link = o.link;
  config::ParameterSet& p = o.params;
  // Taken before anything is measured; it stands in for the file if that cannot be read later.
  const config::ParameterSet before = p;
  const HeldKeys held = holdFunctionKeys(o);

  setNormalTime(link);
  // Key handlers run inside the wait and may have ended the program; the keys then stay held.
  if (o.programEnded) {
    return;
  }
  if (!endRepeatMode(o)) {
    releaseFunctionKeys(o, held);
    return;
  }
  clearReadings(o.readings);
  console::clearRows(con, kGainRow);

  const float moment = p.calStdMagnetization * p.calStdVolume;
  o.run.positionNumber = 1;
  // Leftover input must go before the command is sent, or it could be taken for the reply.
  ilink::drainInput(link);
  // Set by hand because the status line is shown between sending and waiting, which exchange does
  // not allow. With time base 880, "g" is given about 25 s at high speed and 42.5 s at low speed.
  link.lastCommand = "g";
  ilink::sendCommand(link, "g");
  console::showRunningStatus(con, "*** CALIBRATION IS RUNNING   ");
  ilink::awaitReply(link);
  if (o.programEnded) {
    return;
  }
  // After a time-out or Esc the reply was not parsed, so the readings must not be used.
  if (link.stopRequest || link.formatError) {
    releaseFunctionKeys(o, held);
    return;
  }

  const float specimenVolume = p.specimenVolume;
  // The check below needs the volume of the standard. The specimen's own volume is put back before
  // any path returns or saves, since restoreStoredConstants does not restore it.
  p.specimenVolume = p.calStdVolume;
  const CalibrationConstants found =
      calibrationFromReadings(link.firstReading, link.secondReading, moment);
  p.phase = found.phase;
  p.gain = found.gain;

  console::clearAllKeys(con);
  console::placeCursor(con, kGainRow, 1);
  console::printLine(con, picture::formatPicture(" Gain ###.### Phase +###.##", {p.gain, p.phase}));

  // The standard read with the new constants: about 0 and its magnetization.
  CorrectionState& work = o.correction;
  correctPhaseGain(work, link.firstReading, link.secondReading, p);
  normalizePair(work, link.rangeDigit);
  console::placeCursor(con, kCheckRow, 1);
  console::printLine(
      con, picture::formatPicture(" CAL: +##.## +##.##  E+#",
                                  {work.mantissaA, work.mantissaB, work.scaleCounter - 5.0f}));
  p.specimenVolume = specimenVolume;

  if (!calibrationAccepted(p.gain, p.phase, p.rotationSpeed)) {
    // Must precede the marking below, as it overwrites all four constants and would undo the gain
    // of 1.
    restoreStoredConstants(o, before);
    // The speed counts as not calibrated until a calibration succeeds.
    if (rotationSpeedOf(p) == RotationSpeed::kLow) {
      p.gainLow = 1;
    } else {
      p.gainHigh = 1;
    }
    console::placeCursor(con, kCheckRow, 1);
    console::printLine(con, " ### Calibration error        ");
    console::beep(con);
    console::placeCursor(con, console::kHintRow, 1);
    console::printLine(con, " --> Press any key to continue");
    console::waitKey(con);
    // The working gain was reloaded before the mark was set, so it is marked separately.
    p.gain = 1;
    saveParameters(o);
    drawSettingPanel(o);
    o.run.restartRequest = 1;
    return;
  }

  for (;;) {
    console::placeCursor(con, console::kHintRow, 1);
    console::printLine(con, " Save new values [Y/N] ?");
    const char answer = answerKey(console::waitKey(con));
    if (o.programEnded) {
      return;
    }
    if (answer == 'Y') {
      if (rotationSpeedOf(p) == RotationSpeed::kLow) {
        p.phaseLow = p.phase;
        p.gainLow = p.gain;
      } else {
        p.phaseHigh = p.phase;
        p.gainHigh = p.gain;
      }
      saveParameters(o);
      break;
    }
    if (answer == 'N') {
      break;
    }
    console::beep(con);
  }
  // After N this discards the new pair; after Y it reads back what was saved. If the file cannot
  // be read, the constants from before the calibration return even after Y.
  restoreStoredConstants(o, before);
  drawSettingPanel(o);
  o.run.restartRequest = 1;
}

}  // namespace orvik
