// The working state of one ORVIK run, shared by the main loop and the key handlers.
// Handlers change it between the steps of the idle loop; the flags here are how they
// talk to the interrupted flow. The link's own flags (linkOk, stopRequest,
// repeatActive, repetitionCount, timeBase, timeCode) live in ilink::InstrumentLink.
#pragma once

#include <string>

namespace orvik {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kDegreesPerRadian = 180.0f / kPi;
inline constexpr float kNominalGainHigh = 6.8f;
inline constexpr float kNominalPhaseHigh = -38.0f;
inline constexpr float kNominalGainLow = 72.0f;
inline constexpr float kNominalPhaseLow = 72.0f;
// Repeat mode is ended after this many repetitions.
inline constexpr int kRepetitionLimit = 10;
// restartRequest value meaning: the position set is complete, F8 offers " Save ".
inline constexpr int kSaveReady = 7;
inline constexpr const char* kVersionText = "ver. 2.1";

// The measuring time the operator asked for last (F9 " MTime" goes round them in
// this order).
enum class MeasuringTime { kNormal = 0, kShort = 1, kLong = 2 };

struct RunState {
  int magnetizingMode = 1;  // 1..4 for modes A..D
  int currentDirection = 1;
  bool noSpecimenYet = true;
  bool manipulatorReady = false;
  int restartRequest = 0;  // 1: start the main loop over; kSaveReady: set complete
  bool orientationIllegal = false;
  bool showStartLabel = false;
  bool allDirectionsDone = false;
  std::string speedLetter;  // " H" or " L"
  int layoutPositions = 0;
  std::string versionText = kVersionText;

  // Measurement sequence.
  int positionNumber = 1;
  int manualPositionSet = 1;  // 0, 1, 2: 2, 4 or 6 manual positions
  MeasuringTime timeIndex = MeasuringTime::kNormal;
  bool repeatRequested = false;
  // The instrument was put into repeat mode ("@") and no Esc has ended it since.
  // The end of a series ("x", the bar) leaves it there: its next "g" would start
  // another series. endRepeatMode ends it before a single measurement.
  bool instrumentRepeating = false;
  // A position sequence is on the stack; its keys must not start a second one.
  bool sequenceRunning = false;
  // F8 " Save " was pressed while the sequence that offered it still ran.
  bool saveAfterSequence = false;

  // Set when the operator typed "!" for the data-file path: nothing can be saved.
  bool noDataFiles = false;
};

}  // namespace orvik
