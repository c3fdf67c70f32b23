// The specimen screen that opens every magnetizing step. A new specimen gets its
// name and its two magnetizing fields; every step tells the operator how to treat
// the specimen in the magnetizer and asks for the magnetizing direction, offering
// the next one of the sequence. A specimen whose steps are in the IARM table goes
// straight to the direction. The step ends on the measurement screen with the keys
// enabled for measuring.
#pragma once

#include <string>
#include <string_view>

#include "orvik/orvik.h"

namespace orvik {

inline constexpr int kMaxSpecimenName = 10;
inline constexpr float kMaxAlternatingField = 500;  // mT
inline constexpr float kMinDirectField = 1;         // uT
inline constexpr float kMaxDirectField = 50000;

// Runs the specimen screen of one step (the first part of F1 " MEAS "). Returns
// when the operator has confirmed the direction: the readings are cleared, the
// screen shows the measurement header, all keys are enabled and iarmDataPresent
// is 1. Returns early only when the program ends meanwhile.
void enterSpecimenStep(Orvik& o);

// --- Rules of the screen, pure, for the tests.

// The highest direction number of the mode: 12, 6, 6, 3 for modes A..D.
int directionsOfMode(int magnetizingMode);
// Modes A and C measure the antiparallel step after each direction.
bool antiparallelSteps(int magnetizingMode);
// The direction text of a direction number: the last two characters of its number
// text (" 1" .. "12").
std::string directionText(int direction);

// A typed direction read as the numeric conversion reads it (leading blanks, sign,
// digits, fraction, the rest ignored). The value is 1 when it comes out 0 or the
// text is no number. False when the entry has a fractional part or lies outside
// 1..directionsOfMode: the prompt refuses it.
bool typedDirection(std::string_view entry, int magnetizingMode, int* direction);

// The done flags rebuilt from the table rows: a row with a modulus marks its row
// (modes A and C) or its direction (modes B and D). True when any row is filled.
bool rebuildDirectionFlags(IarmTable& table, int magnetizingMode);

}  // namespace orvik
