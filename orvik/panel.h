// The "Current setting" panel, ORVIK's main screen: the settings of the run on
// rows 1..13 with a help text from column 30 on each, the calibration constants
// and the holder remanent values on rows 15..18. Drawing the panel also repairs
// out-of-range holder, specimen and speed values, as the panel is where they show.
#pragma once

#include <string>

#include "orvik/orvik.h"

namespace orvik {

// Clears rows 1..24 and draws the panel from the run state and the parameter set.
// Leaves the print region at 1..24 and colour 7.
void drawSettingPanel(Orvik& o);

// --- Value rules of the panel, pure, for the tests.

// The holder word of row 9 (" Auto", " SemiAuto", " Manual"). Another value
// becomes 2 (Manual) and gives no word. Sets layoutPositions: 3 for the automatic
// holder types, 4 for Manual.
std::string settleHolderType(float* holderType, int* layoutPositions);
// " Cylinder" or " Cube"; any other value becomes 0 and reads " Cylinder".
std::string settleSpecimenType(float* specimenType);
// " High" or " Low", and the speed letter " H" or " L"; any other value becomes 0.
std::string settleSpeed(float* rotationSpeed, std::string* speedLetter);

// A holder pair as the panel shows it: both values times 10^5, divided by 10
// together while either exceeds 19.99 in magnitude; the exponent is the number of
// divisions minus 5 (normalizePair with the counter starting at 0).
struct ScaledPair {
  float first = 0;
  float second = 0;
  int exponent = -5;
};
ScaledPair scaleHolderPair(float first, float second);
// One holder row from column 45: the label ("H0".."H3") and the scaled pair with
// "  +##.## +##.##  E+#".
std::string holderRowText(const char* label, float first, float second);

}  // namespace orvik
