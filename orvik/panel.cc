/*
 * Draws the main screen from top to bottom out of the run state and the parameter set. The settle
 * functions each take one stored number, return the word for it and write back a legal value, so
 * drawing also changes the parameter set, the layout count and the speed letter that the
 * measurement screen prints. The scaling functions bring a holder pair to one shared exponent so
 * that both values fit a fixed picture. The order of the lines matters, because later ones depend
 * on the holder type as settled.
 */
#include "orvik/panel.h"

#include "config/help_texts.h"
#include "console/console.h"
#include "orvik/correction.h"
#include "picture/picture.h"

namespace orvik {

namespace {

using config::HolderType;

// Columns of the panel.
constexpr int kHelpColumn = 30;
constexpr int kHolderColumn = 45;
// The first holder row shares row 16 with the gain and phase.
constexpr int kConstantsRow = 15;

// Prints the text of columns 1..29, then the help text from column 30, and ends
// the line.
void panelLine(console::Console& con, const std::string& left, int helpIndex) {
  console::printText(con, left);
  console::tabTo(con, kHelpColumn);
  console::printLine(con, config::helpText(helpIndex));
}

}  // namespace

std::string settleHolderType(float* holderType, int* layoutPositions) {
  if (*holderType == 0) {
    *layoutPositions = 3;
    return " Auto";
  }
  if (*holderType == 1) {
    *layoutPositions = 3;
    return " SemiAuto";
  }
  // A value that is no holder type is drawn as nothing and stays Manual; the
  // measurement screen then gets the Manual layout too.
  if (*holderType != 2) {
    *holderType = 2;
    *layoutPositions = 4;
    return "";
  }
  *layoutPositions = 4;
  return " Manual";
}

std::string settleSpecimenType(float* specimenType) {
  if (*specimenType == 1) {
    return " Cube";
  }
  *specimenType = 0;
  return " Cylinder";
}

std::string settleSpeed(float* rotationSpeed, std::string* speedLetter) {
  if (*rotationSpeed == 1) {
    *speedLetter = " L";
    return " Low";
  }
  *rotationSpeed = 0;
  *speedLetter = " H";
  return " High";
}

// The scaling of a measured pair, with its counter starting at 0.
ScaledPair scaleHolderPair(float first, float second) {
  // The pair is scaled in a working state of its own, so the correction of the current step stays
  // untouched. For 0.0012 and 0.0003 the values become 120 and 30, one division makes them 12 and
  // 3 with the counter at 1, and the exponent is 1 - 5 = -4.
  CorrectionState work;
  work.componentA = first;
  work.componentB = second;
  normalizePair(work, 0);
  ScaledPair p;
  p.first = work.mantissaA;
  p.second = work.mantissaB;
  p.exponent = static_cast<int>(work.scaleCounter) - 5;
  return p;
}

std::string holderRowText(const char* label, float first, float second) {
  const ScaledPair p = scaleHolderPair(first, second);
  return std::string(label) +
         picture::formatPicture("  +##.## +##.##  E+#", {p.first, p.second, p.exponent});
}

void drawSettingPanel(Orvik& o) {
  console::Console& con = o.con;
  config::ParameterSet& params = o.params;
  RunState& run = o.run;

  console::setPrintRegion(con, 1, 24);
  console::clearRegion(con);
  console::setColor(con, console::kColorNormal);

  console::placeCursor(con, 1, 1);
  console::printLine(con, " --> Select Function Key");
  console::placeCursor(con, 3, 1);
  panelLine(con, " Current setting", 0);

  if (o.link.linkOk) {
    static const char* const modeWords[] = {" Mode A", " Mode B", " Mode C", " Mode D"};
    const int mode = run.magnetizingMode;
    // A mode outside 1..4 prints no word but still ends the line with its help text, so the rows
    // below keep their places.
    panelLine(con, mode >= 1 && mode <= 4 ? modeWords[mode - 1] : "", 19);
  } else {
    panelLine(con, picture::formatPicture("  # ", {params.comPort}), 1);
  }
  panelLine(con, picture::formatPicture(" ## ", {run.currentDirection}), 20);
  panelLine(con, picture::formatPicture(" ##.## ", {params.specimenVolume}), 3);
  panelLine(con, "", 4);
  panelLine(
      con,
      picture::formatPicture(" ##.##  ##.## ", {params.calStdMagnetization, params.calStdVolume}),
      5);
  // Must come before the holder type is tested below: a stored 7 becomes 2 here, and the panel
  // then leaves out the specimen row. For the manual holder the call also puts a six-position
  // layout back to 4.
  panelLine(con, settleHolderType(&params.holderType, &run.layoutPositions), 17);
  const bool automaticHolder = holderTypeOf(params) != HolderType::kManual;
  if (automaticHolder) {
    panelLine(con, settleSpecimenType(&params.specimenType), 22);
  }
  panelLine(con, settleSpeed(&params.rotationSpeed, &run.speedLetter), 18);
  panelLine(con, "", 8);
  panelLine(con, "", 9);

  // With the manual holder the specimen row is missing and the lines above end one row higher, so
  // the cursor is placed by number to keep the constants on their row.
  console::placeCursor(con, kConstantsRow, 1);
  console::printText(con, " Calibration constants");
  console::tabTo(con, kHolderColumn);
  console::printLine(con, "Holder remanent values");
  console::printText(
      con, picture::formatPicture(" Gain ###.### Phase +###.##", {params.gain, params.phase}));
  if (automaticHolder) {
    static const char* const labels[] = {"H1", "H2", "H3"};
    for (int i = 0; i < 3; ++i) {
      const auto& pair = params.holderAuto[static_cast<std::size_t>(i)];
      console::tabTo(con, kHolderColumn);
      console::printLine(con, holderRowText(labels[i], pair[0], pair[1]));
    }
  } else {
    console::tabTo(con, kHolderColumn);
    console::printLine(con, holderRowText("H0", params.holderStd[0], params.holderStd[1]));
  }
  console::setColor(con, console::kColorNormal);
}

}  // namespace orvik
