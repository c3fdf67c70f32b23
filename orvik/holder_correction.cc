#include "orvik/holder_correction.h"

#include <array>
#include <string>

#include "config/parameter_set.h"
#include "console/console.h"
#include "link/link.h"
#include "orvik/calibration.h"
#include "orvik/correction.h"
#include "orvik/handlers.h"
#include "orvik/measure.h"
#include "orvik/panel.h"
#include "orvik/results.h"
#include "orvik/settings.h"
#include "picture/picture.h"
#include "platform/keys.h"

namespace orvik {

namespace {

using config::HolderType;

constexpr int kTitleRow = 20;
constexpr int kValueColumn = 45;

using Pair = std::array<float, 2>;

// One command of the manipulator sequence; false when the operator or the time-out
// stopped it or the instrument answered with a "#".
bool move(Orvik& o, const char* command) {
  ilink::exchange(o.link, command);
  return !o.programEnded && !o.link.stopRequest && !o.link.replyHasError;
}

// The same for a command whose wait Esc must not stop.
bool moveUnstoppable(Orvik& o, const char* command) {
  o.link.lastCommand = command;
  disarmEscKeys(o);
  ilink::sendCommand(o.link, command);
  ilink::awaitReply(o.link);
  return !o.programEnded && !o.link.stopRequest && !o.link.replyHasError;
}

// Until the carriage-return key; other keys are passed over.
void waitForCarriageReturn(Orvik& o) {
  for (;;) {
    int key = 0;
    if (console::takeKey(o.con, &key)) {
      if (key == platform::kKeyEnter) {
        return;
      }
      continue;
    }
    if (o.programEnded) {
      return;
    }
    console::waitPass(o.con, -1);
  }
}

// The new pairs of one run of the handler.
struct NewValues {
  Pair standard{};
  std::array<Pair, 3> automatic{};
  bool tooHigh = false;
};

// Measures position k; false when the measurement was stopped or gave no result.
bool measurePosition(Orvik& o, int k, NewValues& values) {
  console::Console& con = o.con;
  ilink::InstrumentLink& link = o.link;
  o.run.positionNumber = k;
  ilink::drainInput(link);
  link.lastCommand = "g";
  ilink::sendCommand(link, "g");
  console::showRunningStatus(con, " *** CORRECTION IS RUNNING   ");
  ilink::awaitReply(link);
  if (o.programEnded || link.stopRequest || link.formatError) {
    return false;
  }

  // The holder alone: no holder value taken off, no change of axes.
  CorrectionState& work = o.correction;
  correctPhaseGain(work, link.firstReading, link.secondReading, o.params);
  if (holderValueTooHigh(work.pairModulus)) {
    values.tooHigh = true;
  }
  normalizePair(work, link.rangeDigit);

  console::placeCursor(con, kTitleRow, 1);
  console::printText(con, " Holder correction");
  console::placeCursor(con, 19 + k, kValueColumn);
  const std::string scaled = picture::formatPicture(
      "  +##.## +##.##  E+#", {work.mantissaA, work.mantissaB, work.scaleCounter - 5.0f});
  const Pair pair = {work.componentA, work.componentB};
  if (holderTypeOf(o.params) == HolderType::kManual) {
    values.standard = pair;
    console::printLine(con, "H0" + scaled);
  } else {
    values.automatic[static_cast<std::size_t>(k - 1)] = pair;
    console::printLine(con, "H" + std::to_string(k) + scaled);
  }
  return true;
}

// What comes after position k of the automatic holder: the next position set by
// hand, or the manipulator's round back to its rest. False when it was stopped.
bool afterPosition(Orvik& o, int k) {
  console::Console& con = o.con;
  if (holderTypeOf(o.params) == HolderType::kSemiAuto && k < 3) {
    ilink::exchange(o.link, "i");
    if (o.programEnded || o.link.stopRequest) {
      return false;
    }
    console::placeCursor(con, console::kHintRow, 1);
    console::printLine(con, " --> Set next Holder Position, press <CR> to continue");
    waitForCarriageReturn(o);
    console::placeCursor(con, console::kHintRow, 1);
    console::printText(con, console::blanks(80));
    return !o.programEnded;
  }
  if (holderTypeOf(o.params) == HolderType::kAuto) {
    return move(o, "i") && move(o, "w") && moveUnstoppable(o, "t") && move(o, "r");
  }
  return true;
}

}  // namespace

void holderCorrectionHandler(Orvik& o) {
  console::Console& con = o.con;
  ilink::InstrumentLink& link = o.link;
  config::ParameterSet& p = o.params;

  console::setKeyLabel(con, 10, console::blanks(6));
  console::disableKey(con, 10);
  const HeldKeys held = holdFunctionKeys(o);

  setNormalTime(link);
  if (o.programEnded) {
    return;
  }
  if (!endRepeatMode(o)) {
    releaseFunctionKeys(o, held);
    return;
  }
  clearReadings(o.readings);
  console::clearRows(con, kTitleRow);

  if (holderTypeOf(p) == HolderType::kAuto) {
    ilink::drainInput(link);
    if (!move(o, "r") || !moveUnstoppable(o, "y")) {
      releaseFunctionKeys(o, held);
      return;
    }
  }

  const int positions = holderTypeOf(p) == HolderType::kManual ? 1 : 3;
  NewValues values;
  for (int k = 1; k <= positions; ++k) {
    if (!measurePosition(o, k, values) || !afterPosition(o, k)) {
      if (!o.programEnded) {
        releaseFunctionKeys(o, held);
      }
      return;
    }
  }

  console::clearAllKeys(con);
  ilink::exchange(link, "i");
  if (o.programEnded) {
    return;
  }

  for (;;) {
    console::placeCursor(con, console::kHintRow, 1);
    console::printLine(con, values.tooHigh
                                ? " Warning : New values are too high, save them anyway [Y/N] ?"
                                : " Save new values [Y/N] ?");
    const char answer = answerKey(console::waitKey(con));
    if (o.programEnded) {
      return;
    }
    if (answer == 'Y') {
      if (holderTypeOf(p) == HolderType::kManual) {
        p.holderStd = values.standard;
      } else {
        p.holderAuto = values.automatic;
      }
      saveParameters(o);
      break;
    }
    if (answer == 'N') {
      break;
    }
    console::beep(con);
  }
  drawSettingPanel(o);
  o.run.restartRequest = 1;
}

}  // namespace orvik
