// Holder correction (F9 " CORR "): the empty holder is measured in normal measuring
// time, in its one position (standard holder, "H0") or in its three positions
// (automatic holder, "H1".."H3": set by hand with a carriage return between them, or
// moved by the manipulator). The pairs, corrected for phase, gain and specimen
// volume, become the holder values of PARVX3.CFG when the operator saves them;
// subtractHolder (correction.h) takes them from every later reading.
#pragma once

#include "orvik/orvik.h"

namespace orvik {

// A holder value is too high when the modulus of its pair (A/m) exceeds this.
inline constexpr float kHolderValueLimit = 0.0002f;

// True when the modulus of a measured holder pair is above the limit; the operator
// is warned and may save it anyway.
inline bool holderValueTooHigh(float pairModulus) {
  return pairModulus > kHolderValueLimit;
}

// holderCorrectionHandler itself is declared in handlers.h.

}  // namespace orvik
