#include "orvik/measure.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "link/link.h"
#include "orvik/correction.h"
#include "orvik/file_layouts.h"
#include "orvik/file_report.h"
#include "orvik/handlers.h"
#include "orvik/iarm.h"
#include "orvik/panel.h"
#include "orvik/result_screen.h"
#include "orvik/results.h"
#include "orvik/specimen_entry.h"
#include "orvik/step_files.h"

namespace orvik {

namespace {

using config::HolderType;

constexpr int kHintColumn = 52;
constexpr float kEscAnswerPause = 0.5f;

const std::string kBlankLabel = console::blanks(6);

// Marks a position sequence as running for as long as it is on the stack. The keys
// that complete a set, and the Esc handler, enable the position keys again while the
// sequence is still unwinding or waiting for a manipulator move; a second sequence
// started there would send its commands into the replies of the first.
struct SequenceGuard {
  explicit SequenceGuard(Orvik& o) : run(o.run) { run.sequenceRunning = true; }
  ~SequenceGuard() { run.sequenceRunning = false; }
  SequenceGuard(const SequenceGuard&) = delete;
  SequenceGuard& operator=(const SequenceGuard&) = delete;
  RunState& run;
};

bool sequenceRunning(const Orvik& o) {
  return o.run.sequenceRunning;
}

HolderType holderOf(const Orvik& o) {
  return holderTypeOf(o.params);
}

// A key of the measurement menu acts only while its step is open. Once the step
// is saved or abandoned (restartRequest 1), a press that came meanwhile (a second
// F8 typed while the save was written) does nothing: it would act on the cleared
// readings (F8 would switch the instrument to repeat mode, with a wait for its
// answer), and presses that keep coming would keep the idle loop from ever
// reaching the main menu.
bool stepOpen(const Orvik& o) {
  return o.run.restartRequest != 1;
}

void bindHandler(Orvik& o, int key, void (*handler)(Orvik&)) {
  console::bindKey(o.con, key, [&o, handler] {
    if (stepOpen(o)) {
      handler(o);
    }
  });
}

void label(Orvik& o, int key, std::string_view text, bool enable) {
  console::setKeyLabel(o.con, key, text);
  if (enable) {
    console::enableKey(o.con, key);
  }
}

void blankAndDisable(Orvik& o, int key) {
  console::setKeyLabel(o.con, key, kBlankLabel);
  console::disableKey(o.con, key);
}

void showStatusRows(Orvik& o) {
  showStatusHeader(o.con, o.params, o.run, o.link);
}

bool beginsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "@" before a position in repeat mode. Its wait keeps the time-out and checks of
// the command sent before, except that of a measurement, whose checks would take
// the answer for a bad measurement reply.
void requestRepeat(Orvik& o) {
  ilink::InstrumentLink& link = o.link;
  if (link.lastCommand == "g") {
    link.lastCommand = "@";
  }
  ilink::sendCommand(link, "@");
  o.run.instrumentRepeating = true;
  ilink::awaitReply(link);
}

// The results of one "g": one reply in single mode, the series in repeat mode.
// False when the sequence must end (time-out, Esc, no measurement reply).
bool collectResults(Orvik& o) {
  ilink::InstrumentLink& link = o.link;
  do {
    disarmEscKeys(o);
    processResult(o.readings, o.correction, o.result, o.params, o.run, link, o.con, o.screen);
    if (link.stopRequest || link.formatError || o.programEnded) {
      return false;
    }
  } while (link.repeatActive);
  return true;
}

void startMeasurement(Orvik& o, int p) {
  ilink::InstrumentLink& link = o.link;
  link.lastCommand = "g";
  ilink::sendCommand(link, "g");
  console::blankStatus(o.con);
  console::showRunningStatus(o.con, "         *** P" + std::to_string(p) + " IS RUNNING   ");
  if (p == 1) {
    // Repeat mode can no longer be changed in this step.
    blankAndDisable(o, 8);
  }
}

// A movement of the manipulator or the holder, with its running text. False when
// the sequence must end.
bool move(Orvik& o, std::string_view command, std::string_view text) {
  ilink::InstrumentLink& link = o.link;
  link.lastCommand = std::string(command);
  ilink::sendCommand(link, command);
  console::showRunningStatus(o.con, text);
  ilink::awaitReply(link);
  return !link.stopRequest && !link.replyHasError && !o.programEnded;
}

// The three positions of the automatic holder, the manipulator setting each.
void automaticSequence(Orvik& o) {
  ilink::InstrumentLink& link = o.link;
  for (int key : {1, 9, 10}) {
    blankAndDisable(o, key);
  }
  // The operator needs " Start" again whatever ends the sequence early; a complete
  // run sets it below.
  o.run.showStartLabel = true;

  if (!o.run.repeatRequested && !endRepeatMode(o)) {
    return;
  }
  ilink::drainInput(link);
  ilink::exchange(link, "r");
  if (link.stopRequest || link.replyHasError || o.programEnded) {
    return;
  }
  link.lastCommand = "y";
  disarmEscKeys(o);
  ilink::sendCommand(link, "y");
  ilink::awaitReply(link);
  if (link.stopRequest || link.replyHasError || o.programEnded) {
    return;
  }

  for (int p = 1; p <= 3; ++p) {
    o.run.positionNumber = p;
    if (o.run.repeatRequested) {
      showStatusRows(o);
      requestRepeat(o);
      if (link.stopRequest || o.programEnded) {
        return;
      }
      link.repeatActive = true;
      link.repetitionCount = 1;
    }
    startMeasurement(o, p);
    if (!collectResults(o)) {
      return;
    }
    if (!move(o, "i", "       *** Setting Main Pos.") ||
        !move(o, "w", "       *** Setting Work Pos.")) {
      return;
    }
    disarmEscKeys(o);
    if (!move(o, "t", "       *** Setting Next Pos.") ||
        !move(o, "r", "       *** Setting Rest Pos.")) {
      return;
    }
  }
  o.run.showStartLabel = false;
  label(o, 1, " Start", true);
}

// One position of the semi-automatic or the manual holder.
void singlePosition(Orvik& o) {
  ilink::InstrumentLink& link = o.link;
  const int p = o.run.positionNumber;
  console::disableFirstSixKeys(o.con);
  if (o.run.repeatRequested) {
    showStatusRows(o);
    ilink::drainInput(link);
    requestRepeat(o);
    if (link.stopRequest || o.programEnded) {
      return;
    }
    // Every position counts its own repetitions from 1, whatever its "@" answer
    // looked like: the instrument has taken the command, and a count left from the
    // position before would average this position's readings with that one's. A
    // single result ends the series at once with its bar.
    link.repeatActive = true;
    link.repetitionCount = 1;
  } else if (!endRepeatMode(o)) {
    return;
  }
  ilink::drainInput(link);
  startMeasurement(o, p);
  if (!collectResults(o)) {
    return;
  }
  ilink::exchange(link, "i");
  // A holder that did not reach its main position cannot be turned from it.
  if (link.stopRequest || link.replyHasError || o.programEnded) {
    return;
  }
  if (holderOf(o) == HolderType::kManual && oppositeFollows(o.run.manualPositionSet, p)) {
    ilink::exchange(link, "o");
  }
}

// Saves the complete step: the .VX3 record, the .TXT block, then the direction
// bookkeeping and the IARM row in IARM6.TMP. The step is in all three files or in
// none: when one of them cannot be written (a full disk, a failed sync), the
// step is taken out of those written before, the screen says that it is not
// saved, and the readings stay, so that Save can be pressed again once there is
// room.
void saveStep(Orvik& o) {
  RunState& run = o.run;
  if (!dataFilesReady(o.con, o.files)) {
    return;
  }
  const SavedStep step = savedStepOf(o);
  const StepFilesEnd before = stepFilesEnd(o.files);
  if (!appendStepRecord(o.con, o.files, step)) {
    return;
  }
  // The step is taken out of the files before the screen says it is not saved.
  std::string err;
  if (!writeStepText(o.files, step, &err)) {
    (void)takeStepOut(o.con, o.files, before, false);
    reportFileFailure(o.con, stepNotSavedText(step, o.files.textFileName, err));
    return;
  }
  const RunState runBefore = run;
  const IarmTable tableBefore = o.iarm;
  markDirectionDone(run, o.iarm);
  putIarmRow(o.iarm, run, step);
  if (!writeIarmTempFile(o.iarm, run.magnetizingMode, &err)) {
    run.currentDirection = runBefore.currentDirection;
    run.allDirectionsDone = runBefore.allDirectionsDone;
    o.iarm = tableBefore;
    (void)takeStepOut(o.con, o.files, before, true);
    reportFileFailure(o.con, stepNotSavedText(step, std::string(kIarmTempName), err));
    return;
  }
  run.restartRequest = 1;
  run.repeatRequested = false;
  o.link.repeatActive = false;
  if (run.allDirectionsDone) {
    askToSaveIarmData(o.con, o.iarm, run, o.files, "");
  }
  clearReadings(o.readings);
}

void disableFunctionKeys(Orvik& o) {
  for (int key = 1; key <= 10; ++key) {
    console::disableKey(o.con, key);
  }
}

void enableFunctionKeys(Orvik& o) {
  for (int key = 1; key <= 10; ++key) {
    console::enableKey(o.con, key);
  }
}

}  // namespace

std::string_view timeCommandOf(MeasuringTime time) {
  switch (time) {
  case MeasuringTime::kShort:
    return ilink::kShortTime;
  case MeasuringTime::kLong:
    return ilink::kLongTime;
  case MeasuringTime::kNormal:
    break;
  }
  return ilink::kNormalTime;
}

MeasuringTime nextMeasuringTime(MeasuringTime time) {
  switch (time) {
  case MeasuringTime::kNormal:
    return MeasuringTime::kShort;
  case MeasuringTime::kShort:
    return MeasuringTime::kLong;
  case MeasuringTime::kLong:
    break;
  }
  return MeasuringTime::kNormal;
}

bool oppositeFollows(int manualPositionSet, int p) {
  return manualPositionSet > 0 && p > 1 && p < 6 && !(manualPositionSet == 1 && p == 4);
}

void markDirectionDone(RunState& run, IarmTable& table) {
  const int mode = run.magnetizingMode;
  const int last = directionsOfMode(mode);
  int d = run.currentDirection;
  if (d < 1 || d > last) {
    d = 1;
  }
  table.directionDone[static_cast<std::size_t>(d - 1)] = 1;
  run.allDirectionsDone = true;
  for (int k = 1; k <= last; ++k) {
    if (table.directionDone[static_cast<std::size_t>(k - 1)] == 0) {
      run.allDirectionsDone = false;
    }
  }
  table.currentRow = antiparallelSteps(mode) ? d : 2 * d - 1;
  run.currentDirection = d >= last ? 1 : d + 1;
}

SavedStep savedStepOf(Orvik& o) {
  SavedStep step;
  step.specimenName = o.iarm.specimenName;
  step.alternatingField = o.iarm.alternatingField;
  step.directField = o.iarm.directField;
  step.magnetizingMode = o.run.magnetizingMode;
  step.direction = o.run.currentDirection;
  step.date = o.platform->dateText();
  step.speedLetter = o.run.speedLetter;
  step.timeCode = o.link.timeCode;
  step.holderType = static_cast<int>(holderOf(o));
  step.specimenType = static_cast<int>(specimenShapeOf(o.params));
  step.layoutPositions = o.run.layoutPositions;
  step.slots = o.readings.slots;
  step.exponent = o.readings.exponent;
  step.meanX = o.result.meanX;
  step.meanY = o.result.meanY;
  step.meanZ = o.result.meanZ;
  step.modulus = o.result.modulus;
  step.precision = o.result.precision;
  step.declination = o.result.declination;
  step.inclination = o.result.inclination;
  step.orientation = o.params.orientation;
  return step;
}

void openMeasurementMenu(Orvik& o) {
  enterSpecimenStep(o);
  if (o.programEnded) {
    return;
  }
  console::Console& con = o.con;
  for (int p = 1; p <= 6; ++p) {
    console::bindKey(con, p, [&o, p] {
      if (stepOpen(o)) {
        positionHandler(o, p);
      }
    });
  }
  bindHandler(o, 7, positionSetHandler);
  for (int key = 2; key <= 7; ++key) {
    blankAndDisable(o, key);
  }
  switch (holderOf(o)) {
  case HolderType::kAuto:
    label(o, 1, " Start", false);
    break;
  case HolderType::kManual:
    label(o, 1, "  P1  ", false);
    label(o, 2, "  P2  ", true);
    label(o, 7, "  LMP ", true);
    if (o.run.manualPositionSet > 0) {
      label(o, 3, "  P3  ", true);
      label(o, 4, "  P4  ", true);
    }
    if (o.run.manualPositionSet > 1) {
      label(o, 5, "  P5  ", true);
      label(o, 6, "  P6  ", true);
    }
    break;
  default:
    label(o, 1, "  P1  ", false);
    label(o, 2, "  P2  ", true);
    label(o, 3, "  P3  ", true);
    break;
  }
  label(o, 8, " Rp/Sg", false);
  bindHandler(o, 8, repeatSaveHandler);
  label(o, 9, " MTime", false);
  bindHandler(o, 9, timeHandler);
  label(o, 10, " Kill ", false);
  bindHandler(o, 10, killHandler);

  // The measuring time confirmed last; while none is confirmed, the one asked for
  // last is asked for again.
  std::string_view command = timeCommandOf(o.run.timeIndex);
  if (o.link.timeCode == "   ") {
    command = ilink::kNormalTime;
  } else if (o.link.timeCode == "-LT") {
    command = ilink::kLongTime;
  } else if (o.link.timeCode == "-ST") {
    command = ilink::kShortTime;
  }
  ilink::exchange(o.link, command);
}

void positionHandler(Orvik& o, int p) {
  if (sequenceRunning(o)) {
    return;
  }
  o.run.positionNumber = p;
  if (p >= 2) {
    if (!measured(o.readings.exponent)) {
      console::placeCursor(o.con, console::kStatusRow, console::kStatusColumn);
      console::printText(o.con, kStartPositionOne);
      console::beep(o.con);
      return;
    }
    // Keys F4..F6 stay bound, and the idle loop enables them, for a holder that
    // has only three positions; nothing is sent for such a position.
    if (holderOf(o) != HolderType::kAuto && !positionOffered(o.params, p)) {
      refusePosition(o.con);
      return;
    }
    blankAndDisable(o, 7);
    blankAndDisable(o, 9);
  }
  runPositionMeasurement(o);
}

void runPositionMeasurement(Orvik& o) {
  if (sequenceRunning(o)) {
    return;
  }
  o.run.saveAfterSequence = false;
  {
    const SequenceGuard guard(o);
    blankAndDisable(o, 10);
    o.link.repeatActive = false;
    o.correction.averaged = false;
    if (holderOf(o) == HolderType::kAuto) {
      automaticSequence(o);
    } else {
      singlePosition(o);
    }
  }
  // F8 " Save " is offered as soon as the set is complete, while the holder still
  // moves; a press then is the operator's save, done once the moves are over. A
  // sequence that ended early (Esc, time-out) saves nothing: F8 is pressed again.
  if (o.run.saveAfterSequence) {
    o.run.saveAfterSequence = false;
    if (!o.programEnded && !o.link.stopRequest && o.run.restartRequest == kSaveReady) {
      repeatSaveHandler(o);
    }
  }
}

void positionSetHandler(Orvik& o) {
  if (sequenceRunning(o)) {
    return;
  }
  int& set = o.run.manualPositionSet;
  set = (set + 1) % 3;
  if (set == 0) {
    for (int key = 3; key <= 6; ++key) {
      blankAndDisable(o, key);
    }
  } else if (set == 1) {
    label(o, 3, "  P3  ", true);
    label(o, 4, "  P4  ", true);
  } else {
    label(o, 5, "  P5  ", true);
    label(o, 6, "  P6  ", true);
  }
}

void timeHandler(Orvik& o) {
  if (sequenceRunning(o)) {
    return;
  }
  ilink::InstrumentLink& link = o.link;
  RunState& run = o.run;
  run.timeIndex = nextMeasuringTime(run.timeIndex);
  link.timeCode = "-??";
  ilink::drainInput(link);
  ilink::exchange(link, timeCommandOf(run.timeIndex));
  if (link.stopRequest || o.programEnded) {
    return;
  }
  struct Confirmation {
    std::string_view reply;
    const char* code;
    float base;
  };
  constexpr Confirmation kConfirmations[] = {
      {.reply = "Normal", .code = "   ", .base = 880},
      {.reply = "Short", .code = "-ST", .base = 440},
      {.reply = "Long", .code = "-LT", .base = 1760},
  };
  const Confirmation& c = kConfirmations[static_cast<std::size_t>(run.timeIndex)];
  if (beginsWith(link.reply, c.reply)) {
    link.timeCode = c.code;
    link.timeBase = c.base;
  }
  showStatusRows(o);
}

void killHandler(Orvik& o) {
  if (sequenceRunning(o)) {
    return;
  }
  console::Console& con = o.con;
  for (;;) {
    console::blankStatus(con);
    console::placeCursor(con, console::kHintRow, kHintColumn);
    console::printLine(con, "    --> Confirm Kill [Y/N] ? ");
    console::beep(con);
    const std::string key = console::waitKey(con);
    if (o.programEnded) {
      return;
    }
    if (key == "Y" || key == "y") {
      console::clearRows(con, 1);
      const int d = o.run.currentDirection;
      if (d >= 1 && d <= 12) {
        o.iarm.directionDone[static_cast<std::size_t>(d - 1)] = 0;
      }
      o.run.restartRequest = 1;
      drawSettingPanel(o);
      return;
    }
    if (key == "N" || key == "n") {
      console::placeCursor(con, console::kHintRow, kHintColumn);
      console::printText(con, console::blanks(console::kStatusWidth));
      return;
    }
  }
}

void repeatSaveHandler(Orvik& o) {
  if (sequenceRunning(o)) {
    if (o.run.restartRequest == kSaveReady) {
      o.run.saveAfterSequence = true;
    }
    return;
  }
  ilink::InstrumentLink& link = o.link;
  RunState& run = o.run;
  if (!slotMeasured(o.readings, 1)) {
    ilink::drainInput(link);
    const bool toRepeat = !run.repeatRequested;
    ilink::exchange(link, toRepeat ? "@" : ilink::kImmediateStop);
    if (toRepeat) {
      run.instrumentRepeating = true;
    }
    if (o.programEnded) {
      return;
    }
    if (!link.stopRequest && beginsWith(link.reply, "Repeat")) {
      run.repeatRequested = true;
      link.repeatActive = true;
      link.repetitionCount = 1;
    } else if (!link.stopRequest && beginsWith(link.reply, "Single")) {
      run.repeatRequested = false;
      run.instrumentRepeating = false;
      link.repeatActive = false;
      link.repetitionCount = 0;
    }
    showStatusRows(o);
    return;
  }
  // A set that was complete stays saveReady when one more manual position is
  // measured (five, or three of the four-position set); only a complete set is
  // saved.
  const bool complete = setComplete(o.readings, countCompletePositions(o.readings, holderOf(o)));
  if (run.restartRequest == kSaveReady && complete) {
    saveStep(o);
    return;
  }
  // Readings without a complete set (F8 is enabled again by an Esc): the step must
  // not reach the files or the table as if it were complete.
  console::blankStatus(o.con);
  console::placeCursor(o.con, console::kStatusRow, console::kStatusColumn);
  console::printLine(o.con, kMissingPosition);
  console::beep(o.con);
}

void escHandler(Orvik& o) {
  console::Console& con = o.con;
  ilink::InstrumentLink& link = o.link;
  disarmEscKeys(o);
  const int row = console::cursorRow(con);
  const int column = console::cursorColumn(con);
  if (link.repeatActive) {
    // End of a repetition series: the wait goes on and receives the last result.
    ilink::sendCommand(link, "x");
    link.repeatActive = false;
    console::setColor(con, console::kColorStatus);
    console::placeCursor(con, console::kHintRow, kHintColumn);
    console::printLine(con, "   *** Repetition terminated");
    console::placeCursor(con, row, column);
    console::setColor(con, console::kColorNormal);
    armEscKeys(o);
    return;
  }
  link.lastCommand = std::string(ilink::kImmediateStop);
  ilink::sendCommand(link, ilink::kImmediateStop);
  link.stopRequest = true;
  disableFunctionKeys(o);
  console::setColor(con, console::kColorStatus);
  console::placeCursor(con, console::kHintRow, kHintColumn);
  console::printLine(con, "    *** Execution terminated");
  console::placeCursor(con, row, column);
  console::setColor(con, console::kColorNormal);
  console::delaySeconds(con, kEscAnswerPause);
  ilink::awaitReply(link);
  // Esc stops the instrument and ends its repeat mode with it.
  o.run.instrumentRepeating = false;
  link.repeatActive = false;
  link.stopRequest = true;
  o.run.showStartLabel = true;
  enableFunctionKeys(o);
}

bool endRepeatMode(Orvik& o) {
  if (!o.run.instrumentRepeating) {
    return true;
  }
  ilink::InstrumentLink& link = o.link;
  ilink::drainInput(link);
  ilink::exchange(link, ilink::kImmediateStop);
  if (link.stopRequest || o.programEnded) {
    return false;
  }
  o.run.instrumentRepeating = false;
  return true;
}

void armEscKeys(Orvik& o) {
  for (int slot = console::kFirstUserSlot; slot <= console::kLastUserSlot; ++slot) {
    console::bindKey(o.con, slot, [&o] { escHandler(o); });
    console::enableKey(o.con, slot);
  }
}

void disarmEscKeys(Orvik& o) {
  for (int slot = console::kFirstUserSlot; slot <= console::kLastUserSlot; ++slot) {
    console::disableKey(o.con, slot);
  }
}

}  // namespace orvik
