// The settings keys of the main menu: magnetizing mode and deletion of the measured
// positions (F2), magnetization direction (F3), specimen volume (F4), calibration
// standard (F6), holder and specimen type (F7) and speed of rotation (F8). Each
// handler changes the run state or the parameter set, writes PARVX3.CFG where the
// value is kept there, redraws the panel and asks the main loop to start over. The
// handlers themselves are declared in handlers.h; this header adds their parts.
#pragma once

#include <string>

#include "config/parameter_set.h"
#include "console/console.h"
#include "orvik/orvik.h"

namespace orvik {

// Accepted ranges of the entries (ccm, A/m, ccm), both ends included.
inline constexpr float kMinSpecimenVolume = 0.01f;
inline constexpr float kMaxSpecimenVolume = 15.5f;
inline constexpr float kMinStdMagnetization = 5.0f;
inline constexpr float kMaxStdMagnetization = 20.0f;
inline constexpr float kMinStdVolume = 1.0f;
inline constexpr float kMaxStdVolume = 16.0f;

// The direction F3 offers after direction in the mode (1..4 for A..D): modes A and
// C step through the odd directions (1..11, 1..5), B and D through all (1..6,
// 1..3), each wrapping to 1. An even direction in mode A or C, and any direction in
// an unknown mode, stays as it is.
int nextOfferedDirection(int magnetizingMode, int direction);

// The holder values are A/m for the volume they were measured with: all eight are
// multiplied by oldVolume / newVolume (newVolume lies in the accepted range).
void rescaleHolderValues(config::ParameterSet& p, float oldVolume, float newVolume);

// Refusal of an entry: " Illegal value" and 60 blanks at the cursor (which the
// caller has put at the start of the entry's line), beep, one second.
void illegalValue(console::Console& con);

// --- Shared with the calibration and the holder correction.

// The key of a one-key answer in upper case; 0 for a key without a character.
char answerKey(const std::string& key);
// writeParameterFile; when the file cannot be written its "### " line stays on the
// screen until the operator presses a key. False when it was not written.
bool saveParameters(Orvik& o);

// The two keys of the specimen-type choice of holderHandler. Each marks *choiceMade.
// F7 "  Cyl ": cylinder.
void cylinderChoice(Orvik& o, bool* choiceMade);
// F8 "  Cub ": cube after a Y/N question; "N" keeps the specimen type.
void cubeChoice(Orvik& o, bool* choiceMade);

}  // namespace orvik
