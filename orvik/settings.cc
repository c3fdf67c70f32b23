/*
 * Carries out the operator's changes to the settings. A handler asks for what it needs, changes
 * the parameters or the run state, redraws the panel and requests a restart, so that the main loop
 * starts over with the new values. Changes of volume, standard and speed also adjust or reset the
 * values that depended on the old setting, and are then written to the parameter file. The Y/N
 * dialogues test programEnded right after each wait, before they look at the answer.
 */
#include "orvik/settings.h"

#include <string>

#include "config/parameter_file.h"
#include "console/console.h"
#include "link/link.h"
#include "orvik/handlers.h"
#include "orvik/iarm.h"
#include "orvik/panel.h"
#include "orvik/parameters.h"
#include "orvik/termination.h"

namespace orvik {

namespace {

using config::HolderType;
using config::RotationSpeed;
using config::SpecimenShape;

constexpr int kStdMagnetizationRow = 21;
constexpr int kStdVolumeRow = 22;
constexpr float kSpeedMessagePause = 0.5f;

constexpr int kModeA = 1;
constexpr int kModeB = 2;
constexpr int kModeC = 3;
constexpr int kModeD = 4;

void blankRow(console::Console& con, int row, int width) {
  console::placeCursor(con, row, 1);
  console::printText(con, console::blanks(width));
}

// Rows 20..24 cleared; the print region stays there, so the lines of the holder
// dialogue scroll within it.
void clearLowerRegion(console::Console& con) {
  console::setPrintRegion(con, console::kMessageRow, console::kLastTextRow);
  console::clearRegion(con);
}

bool inRange(float value, float low, float high) {
  // Both limits are themselves accepted. A NaN fails the comparisons and is refused like any other
  // bad entry.
  return value >= low && value <= high;
}

// A number entry at the start of row: prompt, "? ", the value; refused values are
// answered with illegalValue and asked again. blankWidth blanks clear the row first.
float readValueInRange(console::Console& con, int row, int blankWidth, const char* prompt,
                       float low, float high) {
  for (;;) {
    blankRow(con, row, blankWidth);
    console::placeCursor(con, row, 1);
    const float value = console::readNumber(con, prompt);
    if (inRange(value, low, high)) {
      return value;
    }
    // The message overwrites the prompt and stays for its one-second pause; the next pass then
    // blanks the row and asks again.
    console::placeCursor(con, row, 1);
    illegalValue(con);
  }
}

}  // namespace

char answerKey(const std::string& key) {
  // An empty key or one of several characters becomes 0, which matches neither 'Y' nor 'N', so the
  // dialogues treat it as a wrong answer. Lower case is folded, so 'y' counts as 'Y'.
  if (key.size() != 1) {
    return 0;
  }
  const char c = key.front();
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool saveParameters(Orvik& o) {
  if (writeParameters(o.con, o.params)) {
    return true;
  }
  // Waiting for a key keeps the failure on the screen, since the handlers redraw the panel right
  // afterwards. They go on after a failure, and the changed values remain in memory.
  console::printText(o.con, " --> Press any key to continue");
  console::waitKey(o.con);
  return false;
}

int nextOfferedDirection(int magnetizingMode, int direction) {
  const bool odd = direction % 2 != 0;
  switch (magnetizingMode) {
  case kModeA:
    // Modes A and C step through the odd directions only: A goes 1, 3, ... 11 and back to 1,
    // because 11 + 2 = 13 exceeds 11. An even direction is returned unchanged.
    if (!odd) {
      return direction;
    }
    return direction + 2 > 11 ? 1 : direction + 2;
  case kModeB:
    // Modes B and D take every direction in turn, B from 1 to 6 and D from 1 to 3, and then wrap
    // to 1.
    return direction + 1 > 6 ? 1 : direction + 1;
  case kModeC:
    if (!odd) {
      return direction;
    }
    return direction + 2 > 5 ? 1 : direction + 2;
  case kModeD:
    return direction + 1 > 3 ? 1 : direction + 1;
  default:
    return direction;
  }
}

void rescaleHolderValues(config::ParameterSet& p, float oldVolume, float newVolume) {
  for (float& v : p.holderStd) {
    // Keeps the product of value and volume constant, as a magnetization is a moment divided by
    // volume: 10 at 10 ccm becomes 12.5 at 8 ccm. newVolume must not be zero; volumeHandler passes
    // only a value that met its limits.
    v = v * oldVolume / newVolume;
  }
  for (auto& pair : p.holderAuto) {
    for (float& v : pair) {
      v = v * oldVolume / newVolume;
    }
  }
}

void illegalValue(console::Console& con) {
  // The caller places the cursor first. The 60 blanks widen the 14-character text to 74 columns,
  // so that it also covers the prompt and the refused entry.
  console::printText(con, " Illegal value" + console::blanks(60));
  console::beep(con);
  console::delaySeconds(con, 1.0f);
}

void modeHandler(Orvik& o) {
  o.run.magnetizingMode += 1;
  // After mode D the count reaches 5 and wraps to A; a value below the first mode is brought back
  // to A as well.
  if (o.run.magnetizingMode > kModeD || o.run.magnetizingMode < kModeA) {
    o.run.magnetizingMode = kModeA;
  }
  drawSettingPanel(o);
  // A new mode means a new specimen at the next F1.
  o.iarm.iarmDataPresent = 0;
  o.run.currentDirection = 1;
  requestRestart(o);
}

void deleteHandler(Orvik& o) {
  console::Console& con = o.con;
  for (;;) {
    blankRow(con, console::kHintRow, 79);
    console::placeCursor(con, console::kHintRow, 1);
    console::printLine(con, " --> Sure to delete all positions [Y/N] ? ");
    console::beep(con);
    const char answer = answerKey(console::waitKey(con));
    // Tested before the answer, so that a program end during the wait deletes nothing.
    if (o.programEnded) {
      return;
    }
    if (answer == 'N') {
      console::clearRows(con, 1);
      requestRestart(o);
      drawSettingPanel(o);
      return;
    }
    // Only an explicit Y leads to the deletion below. Any other key apart from N brings the
    // question back with another beep.
    if (answer == 'Y') {
      break;
    }
  }
  blankRow(con, console::kHintRow, 79);
  deleteIarmTable(con, o.iarm, o.run);
  drawSettingPanel(o);
  requestRestart(o);
}

void directionHandler(Orvik& o) {
  console::clearRows(o.con, console::kMessageRow);
  console::clearAllKeys(o.con);
  // The next direction depends on the mode, so a mode change has to reset the direction to 1, as
  // modeHandler does.
  o.run.currentDirection = nextOfferedDirection(o.run.magnetizingMode, o.run.currentDirection);
  drawSettingPanel(o);
  requestRestart(o);
}

void volumeHandler(Orvik& o) {
  console::Console& con = o.con;
  // Kept before the parameter is overwritten, because the rescaling needs both volumes.
  const float oldVolume = o.params.specimenVolume;
  float volume = 0;
  for (;;) {
    console::clearRows(con, console::kMessageRow);
    console::clearAllKeys(con);
    console::placeCursor(con, console::kMessageRow, 1);
    console::printText(con, " Enter specimen volume [ccm] ");
    volume = console::readNumber(con, "");
    if (inRange(volume, kMinSpecimenVolume, kMaxSpecimenVolume)) {
      break;
    }
    console::placeCursor(con, console::kMessageRow, 1);
    illegalValue(con);
  }
  o.params.specimenVolume = volume;
  // Has to come before saving, so that the file holds holder values that belong to the new volume.
  rescaleHolderValues(o.params, oldVolume, volume);
  saveParameters(o);
  drawSettingPanel(o);
  requestRestart(o);
}

void standardHandler(Orvik& o) {
  console::Console& con = o.con;
  console::clearRows(con, console::kMessageRow);
  console::clearAllKeys(con);
  // Both numbers are read and accepted before either is stored, so the old standard stays whole
  // while the operator is still typing.
  const float magnetization = readValueInRange(con, kStdMagnetizationRow, 70,
                                               " Enter Calibration Standard Magnetization [A/m] ",
                                               kMinStdMagnetization, kMaxStdMagnetization);
  const float volume =
      readValueInRange(con, kStdVolumeRow, 70, " Enter Calibration Standard Volume [ccm]        ",
                       kMinStdVolume, kMaxStdVolume);
  o.params.calStdMagnetization = magnetization;
  o.params.calStdVolume = volume;
  // A new standard makes both speeds uncalibrated; the main loop asks for F5.
  o.params.gain = 1;
  // The gain in use and the stored gains of both speeds are reset together; otherwise a later
  // speed change would bring back a gain found with the old standard.
  o.params.gainHigh = 1;
  o.params.gainLow = 1;
  saveParameters(o);
  drawSettingPanel(o);
  requestRestart(o);
}

void cylinderChoice(Orvik& o, bool* choiceMade) {
  // Needs no confirmation, unlike the cube. The flag belongs to holderHandler and ends its waiting
  // loop.
  setSpecimenShape(o.params, SpecimenShape::kCylinder);
  *choiceMade = true;
}

void cubeChoice(Orvik& o, bool* choiceMade) {
  console::Console& con = o.con;
  clearLowerRegion(con);
  console::blankAllKeys(con);
  for (;;) {
    console::placeCursor(con, 21, 1);
    console::printLine(con, " --> Do you really measure CUBIC specimen [Y/N] ?");
    const char answer = answerKey(console::waitKey(con));
    if (o.programEnded) {
      break;
    }
    if (answer == 'Y') {
      setSpecimenShape(o.params, SpecimenShape::kCube);
      break;
    }
    // N keeps the shape that was set before, yet still counts as a choice: the flag is set on
    // every way out of this loop, so the caller does not wait again.
    if (answer == 'N') {
      break;
    }
    console::beep(con);
  }
  *choiceMade = true;
}

void holderHandler(Orvik& o) {
  console::Console& con = o.con;
  clearLowerRegion(con);
  // Each press moves one step round the cycle Auto, SemiAuto, Manual. The new type is set before
  // the dialogue, so the tests below already see it.
  switch (holderTypeOf(o.params)) {
  case HolderType::kAuto:
    setHolderType(o.params, HolderType::kSemiAuto);
    break;
  case HolderType::kSemiAuto:
    setHolderType(o.params, HolderType::kManual);
    break;
  case HolderType::kManual:
    setHolderType(o.params, HolderType::kAuto);
    break;
  }
  drawSettingPanel(o);
  clearLowerRegion(con);

  // The Manual holder skips the specimen question and leaves the shape as it was.
  if (holderTypeOf(o.params) != HolderType::kManual) {
    bool choiceMade = false;
    // The other keys are blanked first, so that F7 and F8 are the only choices offered while this
    // handler waits.
    console::blankAllKeys(con);
    console::setKeyLabel(con, 7, "  Cyl ");
    console::bindKey(con, 7, [&o, &choiceMade] { cylinderChoice(o, &choiceMade); });
    console::enableKey(con, 7);
    console::setKeyLabel(con, 8, "  Cub ");
    console::bindKey(con, 8, [&o, &choiceMade] { cubeChoice(o, &choiceMade); });
    console::enableKey(con, 8);

    console::placeCursor(con, 21, 1);
    if (holderTypeOf(o.params) == HolderType::kAuto) {
      console::printLine(con, " *** Auto Holder is selected");
    } else {
      console::printLine(con, " *** SemiAuto Holder is selected");
      o.run.manipulatorReady = true;
    }
    console::printLine(con, " --> Select Specimen Type");

    // The choice arrives through the bound key handlers, which set choiceMade; programEnded is the
    // other way out.
    while (!choiceMade && !o.programEnded) {
      console::waitPass(con, -1);
      // Only F7 and F8 answer here; other keys are dropped, not kept for later.
      int key = 0;
      while (console::takeKey(con, &key)) {
      }
    }
    // The choice keys must not outlive this wait: their lambdas hold choiceMade.
    console::clearAllKeys(con);
  }

  requestRestart(o);
  clearLowerRegion(con);
  drawSettingPanel(o);
}

void speedHandler(Orvik& o) {
  console::Console& con = o.con;
  config::ParameterSet& p = o.params;
  console::clearRows(con, console::kMessageRow);
  console::clearAllKeys(con);
  char answer = 0;
  for (;;) {
    console::placeCursor(con, console::kMessageRow, 1);
    console::printLine(con, " *** Warning : Changing the speed will zero holder values");
    console::printText(con, " --> Change the speed [Y/N] ?");
    answer = answerKey(console::waitKey(con));
    if (o.programEnded) {
      // Leaves before anything is changed or saved: speed, gain and holder values are still the
      // old ones.
      return;
    }
    if (answer == 'Y' || answer == 'N') {
      break;
    }
    console::beep(con);
  }

  if (answer == 'Y') {
    // The new speed is stored first, and the branch below reads it back to pick the instrument
    // command, the calibration pair and the letter, which must all agree.
    setRotationSpeed(
        p, rotationSpeedOf(p) == RotationSpeed::kLow ? RotationSpeed::kHigh : RotationSpeed::kLow);
    blankRow(con, 21, 79);
    console::printLine(con);
    // The message goes where the echo of the speed reply left the cursor.
    if (rotationSpeedOf(p) == RotationSpeed::kHigh) {
      ilink::exchange(o.link, "h");
      // gain and phase are working copies of the pair kept for each speed, so going back to a
      // speed restores its calibration without a new one.
      p.gain = p.gainHigh;
      p.phase = p.phaseHigh;
      console::printText(con, " *** High Speed is selected");
      o.run.speedLetter = " H";
    } else {
      ilink::exchange(o.link, "l");
      p.gain = p.gainLow;
      p.phase = p.phaseLow;
      console::printText(con, " *** Low Speed is selected");
      o.run.speedLetter = " L";
    }
    // The holder values were measured at the other speed.
    p.holderStd.fill(0);
    // The values of both holder kinds are cleared, whichever holder is selected now. They have to
    // be measured again at the new speed.
    for (auto& pair : p.holderAuto) {
      pair.fill(0);
    }
  }

  // N arrives here too: nothing has changed, but the keys were cleared, so the panel and the main
  // loop still have to be set up again. The pause leaves the speed message readable before the
  // redraw.
  console::delaySeconds(con, kSpeedMessagePause);
  saveParameters(o);
  drawSettingPanel(o);
  requestRestart(o);
}

}  // namespace orvik
