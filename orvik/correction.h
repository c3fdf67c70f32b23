// From a measurement reply to the two readings of one holder position. The two
// range-scaled readings are turned by the pick-up's phase, scaled by gain and
// specimen volume to A/m, freed of the holder's own remanence, mapped onto the
// specimen axes the position presents, averaged over the last three repetitions in
// repeat mode, and stored in the ReadingSet as mantissas under the exponent common
// to all positions of the step. Then the table is shown and the set evaluated.
#pragma once

#include <array>
#include <string_view>

#include "config/parameter_set.h"
#include "console/console.h"
#include "link/link.h"
#include "orvik/result_screen.h"
#include "orvik/results.h"
#include "orvik/run_state.h"

namespace orvik {

// The mantissas of a pair are brought to at most this magnitude.
inline constexpr float kMantissaLimit = 19.99f;

// The working values of the correction, kept between calls because the
// calibration, the holder correction and the repeat mode read them afterwards.
struct CorrectionState {
  float componentA = 0;  // A/m
  float componentB = 0;
  float pairModulus = 0;  // of the pair after correctPhaseGain
  float mantissaA = 0;
  float mantissaB = 0;
  // The pair equals the mantissas x 10^(scaleCounter - 5).
  float scaleCounter = 0;
  float positionExponent = 0;  // scaleCounter - 5 of the last position
  // The components of the repetitions of one position, from index 1.
  std::array<float, kRepetitionLimit + 1> repeatFirst{};
  std::array<float, kRepetitionLimit + 1> repeatSecond{};
  // Set once the pair is the mean of repetitions; cleared when a position starts.
  bool averaged = false;
};

// componentA, componentB and pairModulus from the two readings, with the phase, gain
// and specimen volume of params.
void correctPhaseGain(CorrectionState& work, float firstReading, float secondReading,
                      const config::ParameterSet& params);

// Takes the holder's remanence from the pair: the standard holder's pair at every
// position, the automatic holder's pair of positions 1..3. The automatic holder has
// no pair for positions 4..6; nothing is subtracted there.
void subtractHolder(CorrectionState& work, const config::ParameterSet& params, int positionNumber);

// Signs and order of the pair for the specimen axes of the position.
void orientAxes(CorrectionState& work, config::HolderType holderType, int positionNumber);

// One repetition of repeat mode (link.repetitionCount not 0): its line in the list
// at column 56, stored, and from the third repetition on the pair becomes the mean
// of the last three. A count past the tenth repetition leaves the pair as measured.
void accumulateRepeat(CorrectionState& work, ilink::InstrumentLink& link, int positionNumber,
                      config::HolderType holderType, console::Console& con);

// mantissaA, mantissaB and scaleCounter of the pair, the counter starting at
// startCounter and raised while either mantissa exceeds 19.99. A pair that is not
// finite stops the scaling where it is.
void normalizePair(CorrectionState& work, float startCounter);

// True when the holder has the position: 1..3 for the automatic holder, 1..6 for the
// manual one.
bool positionOffered(const config::ParameterSet& params, int positionNumber);
inline constexpr std::string_view kPositionNotInHolder = "  ### Position not in holder";
// kPositionNotInHolder in the status field in colour 12, and a beep.
void refusePosition(console::Console& con);

// The reply of the last "g" (already parsed into the link's fields) as position
// run.positionNumber: corrected, stored on the common exponent, shown and evaluated.
// A position the holder does not have is refused with a message; nothing is stored.
void storeReading(ReadingSet& readings, CorrectionState& work, MagnetizationResult& result,
                  const config::ParameterSet& params, RunState& run, ilink::InstrumentLink& link,
                  console::Console& con, MeasurementScreen& screen);

// One reply of a position measurement: ends the repetition after the tenth, waits
// for the reply and, unless the wait was stopped or the reply is no measurement,
// stores it (storeReading).
void processResult(ReadingSet& readings, CorrectionState& work, MagnetizationResult& result,
                   const config::ParameterSet& params, RunState& run, ilink::InstrumentLink& link,
                   console::Console& con, MeasurementScreen& screen);

}  // namespace orvik
