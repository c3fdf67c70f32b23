/*
 * Carries the program from the first screen to the exit status. runOrvik owns the single Orvik
 * object, wires it in setUpOrvik, lets startUp load the parameters, the recovery table and the
 * data files, and then repeats mainLoopPass until programEnded is set. A pass validates the
 * parameters, binds the keys, prepares the instrument and stays in idleLoop, where the key
 * handlers do the real work. They steer the loop through shared flags: restartRequest 1 ends the
 * pass, and programEnded ends everything. Handlers run inside waits and link exchanges, so
 * programEnded is tested again after such calls before anything more is drawn or sent.
 */
#include "orvik/main_loop.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "config/parameter_file.h"
#include "console/console.h"
#include "link/link.h"
#include "orvik/file_layouts.h"
#include "orvik/handlers.h"
#include "orvik/panel.h"
#include "orvik/parameters.h"
#include "orvik/startup_repair.h"
#include "orvik/termination.h"
#include "picture/picture.h"
#include "platform/files.h"

namespace orvik {

namespace {

using config::HolderType;
using config::RotationSpeed;
using config::SpecimenShape;

using HandlerFn = void (*)(Orvik&);

// One key of the main menu.
struct MenuKey {
  int key;
  const char* label;
  HandlerFn handler;
};

// Adapter: the port handler takes the link alone, while a menu entry needs a function that takes
// the whole Orvik.
void portKeyHandler(Orvik& o) {
  ilink::portHandler(o.link);
}

// F2 by the state of the run: the mode while nothing is measured and the link is
// up, the port while nothing is measured, the deletion once a specimen exists.
constexpr MenuKey kModeKey = {.key = 2, .label = " MMode", .handler = modeHandler};
constexpr MenuKey kPortKey = {.key = 2, .label = " Com ", .handler = portKeyHandler};
constexpr MenuKey kDeleteKey = {.key = 2, .label = "  Del ", .handler = deleteHandler};

// F2 is left out because its meaning changes with the state; mainLoopPass binds one of the three
// entries above after this table.
constexpr MenuKey kMainMenu[] = {
    {.key = 1, .label = " MEAS ", .handler = openMeasurementMenu},
    {.key = 3, .label = " MDir ", .handler = directionHandler},
    {.key = 4, .label = " SVol ", .handler = volumeHandler},
    {.key = 5, .label = "  CAL ", .handler = calibrationHandler},
    {.key = 6, .label = "  Std ", .handler = standardHandler},
    {.key = 7, .label = " HType", .handler = holderHandler},
    {.key = 8, .label = " Speed", .handler = speedHandler},
    {.key = 9, .label = " CORR ", .handler = holderCorrectionHandler},
    {.key = 10, .label = " Exit ", .handler = exitHandler},
};

// Kept apart from the table because a pass without a link blanks all keys and then brings back
// just F2 and this one.
constexpr MenuKey kExitKey = {.key = 10, .label = " Exit ", .handler = exitHandler};

// Esc with each combination of Num Lock and Caps Lock.
constexpr int kEscFlags[] = {0x00, 0x20, 0x40, 0x60};

const char* const kIntroLines[] = {
    "The program  ORVIK processes VX-3 / VX-3A spinner magnetometer measurement",
    "of remanent magnetization of rock specimen and in conjunction with demagnetizer",
    "KTV-2 and anhysteretic magnetizer ROZ-1 or pulse magnetizer NEB-1 creates data",
    "for computing the tensor of isothermal (anhysteretic) remanent magnetization.",
    "",
    "It is assumed the measuring design is the system of SIX (mode A and B) or",
    "THREE (mode C and D) direction of magnetizing. Antiparallel magnetizing",
    "direction for each magnetizing specimen position (mode A and C) can be used.",
    "",
    "Program generates the standard VX-3 / VX-3A data files [.VX3] and [.TXT],",
    "the temporary file IARM6.TMP with direction magnetizing and finally saved",
    "the IARM Data file [.DAT] used for OFF-LINE evaluation by VESK program.",
};
const char* const kRecoveryLines[] = {
    "In case the last measurement was not completely finished, the data are",
    "automatically recalled in following run from temporary file IARM6.TMP.",
};

constexpr float kStatusPause = 0.5f;

// The lambda copies the function pointer, so the binding does not depend on the lifetime of k, but
// it refers to o, which must outlive it. Binding and labelling do not enable the key here; the
// callers do that afterwards.
void bindMenuKey(Orvik& o, const MenuKey& k) {
  console::setKeyLabel(o.con, k.key, k.label);
  const HandlerFn handler = k.handler;
  console::bindKey(o.con, k.key, [&o, handler] { handler(o); });
}

// Overwrites columns 1 to 79 and leaves the cursor behind the blanks, so a caller that prints in
// the same row places the cursor again.
void blankRow(Orvik& o, int row) {
  console::placeCursor(o.con, row, 1);
  console::printText(o.con, console::blanks(79));
}

// Running status from column 52 of row 1 in colour 15, then the half-second pause
// that lets the operator read it.
void showRunningStatus(Orvik& o, std::string_view text) {
  console::showRunningStatus(o.con, text);
  console::delaySeconds(o.con, kStatusPause);
}

// Prints 19 lines (title, blank, 12 of intro, 2 on recovery, blank, 2 on the configuration file)
// before the prompt is placed at row 22. Text added to the arrays uses up the rows between.
void showIntro(Orvik& o) {
  console::Console& con = o.con;
  console::setPrintRegion(con, 1, 24);
  console::clearRegion(con);
  console::hideLabelLine(con);
  console::setColor(con, console::kColorTitle);
  console::printLine(con, "***  ORVIK " + o.run.versionText + " ***");
  console::setColor(con, console::kColorNormal);
  console::printLine(con);
  for (const char* line : kIntroLines) {
    console::printLine(con, line);
  }
  console::setColor(con, console::kColorTitle);
  for (const char* line : kRecoveryLines) {
    console::printLine(con, line);
  }
  console::setColor(con, console::kColorNormal);
  console::printLine(con);
  console::printLine(con, "Program uses Configuration file PARVX3.CFG which must be present in");
  console::printLine(con, "the current directory.");
  console::placeCursor(con, 22, 1);
  console::printLine(con, "--> Switch ON the Spinner Magnetometer");
  console::printText(con, "--> Press any key to continue ");
  console::waitKey(con);
  // Gives four consecutive user slots the Esc scan code, one for each lock-key state. armEscKeys
  // and disarmEscKeys later bind, enable and disable these slots, so without this step they would
  // have no key behind them.
  for (int i = 0; i < 4; ++i) {
    console::defineUserKey(con, console::kFirstUserSlot + i, kEscFlags[i], console::kScanEsc);
  }
}

// Bytes that come while nothing is awaited belong to no command; left waiting they
// would be taken as the start of the next reply, and they would keep the idle wait
// from blocking.
void discardUnaskedInput(Orvik& o) {
  if (!o.link.channelOpen) {
    return;
  }
  int waiting = 0;
  std::string err;
  // A failed query counts as nothing waiting: the error text is dropped and the idle loop goes on.
  if (o.platform->serialBytesWaiting(&waiting, &err) && waiting > 0) {
    ilink::drainInput(o.link);
  }
}

// Leaves only on restartRequest 1 or the end of the program. Another value, such as kSaveReady for
// a complete but unsaved set, keeps it waiting for keys.
void idleLoop(Orvik& o) {
  RunState& run = o.run;
  while (run.restartRequest != 1 && !o.programEnded) {
    // Each call below may run a handler of a key pressed meanwhile (a position, a
    // save), which blanks labels or ends the step; the idle state is then set up
    // again before the wait.
    const std::uint64_t runsBefore = o.con.handlerRuns;
    // An automatic sequence blanks F1 and sets showStartLabel in case it ends early; Esc sets it
    // too. The label is put back here once, and clearing the flag keeps later rounds from doing it
    // again.
    if (holderTypeOf(o.params) == HolderType::kAuto && run.showStartLabel) {
      console::setKeyLabel(o.con, 1, " Start");
      console::enableKey(o.con, 1);
      run.showStartLabel = false;
    }
    // Esc leaves stopRequest set so that the interrupted sequence unwinds. Left set, it would also
    // end the next sequence at its first check.
    o.link.stopRequest = false;
    console::setKeyLabel(o.con, 10, " Exit");
    console::enableKey(o.con, 10);
    // A single-position measurement disables F1 to F6 when it begins; this makes them usable again
    // for the next position.
    if (o.link.linkOk) {
      console::enableFirstSixKeys(o.con);
    }
    discardUnaskedInput(o);
    // Going back to the loop condition matters as much as the fresh labels: a handler that has
    // just asked for a restart must not be followed by another wait for a key.
    if (o.con.handlerRuns != runsBefore) {
      continue;
    }
    console::waitPass(o.con, -1);
    // A key that no handler took while nothing is asked answers nothing, now or
    // later: it goes with the beep of an unknown key.
    int key = 0;
    while (!o.programEnded && console::takeKey(o.con, &key)) {
      console::beep(o.con);
    }
  }
}

// One pass of the main loop, up to and including its idle loop.
void mainLoopPass(Orvik& o) {
  console::Console& con = o.con;
  RunState& run = o.run;
  config::ParameterSet& params = o.params;
  ilink::InstrumentLink& link = o.link;

  // Takes back the request that ended the previous pass. Left at 1, idleLoop would return at once
  // and passes would follow each other without waiting for the operator.
  run.restartRequest = 0;
  // Only the program's side of repeat mode is reset. instrumentRepeating is kept, because the
  // instrument may still be repeating; endRepeatMode reads it and sends the stop before the next
  // single measurement.
  run.repeatRequested = false;
  link.repeatActive = false;
  link.repetitionCount = 0;

  config::checkOrientation(params, &run.orientationIllegal);
  if (run.orientationIllegal) {
    console::placeCursor(con, console::kMessageRow, 1);
    console::setColor(con, console::kColorStatus);
    console::printLine(con, "### Illegal orientation parameters.");
    console::setColor(con, console::kColorNormal);
    console::printLine(con,
                       "--> Run TALVO program to change it or copy the proper PARVX3.CFG file.");
    // Set before the termination, since runOrvik returns this value once the loop has ended.
    o.exitCode = kExitFailure;
    terminateProgram(o);
    return;
  }

  // Both limits are allowed: 15.5 passes, while 0 or 15.6 brings up the volume question. The
  // handler is called once and the value is not tested again until the next pass.
  if (params.specimenVolume < 0.01f || params.specimenVolume > 15.5f) {
    volumeHandler(o);
  }
  if (params.calStdMagnetization < 5.0f || params.calStdMagnetization > 20.0f ||
      !config::standardVolumeUsable(params)) {
    standardHandler(o);
  }
  // The two handlers above may have ended the program; the keys must not be bound again after
  // that.
  if (o.programEnded) {
    return;
  }

  // Bound anew in each pass because openMeasurementMenu gives F1 to F10 its own handlers. A
  // restart after a saved or killed step gets the main menu back this way.
  for (const MenuKey& k : kMainMenu) {
    bindMenuKey(o, k);
  }
  if (link.linkOk && run.noSpecimenYet) {
    bindMenuKey(o, kModeKey);
  } else if (run.noSpecimenYet) {
    bindMenuKey(o, kPortKey);
  } else {
    bindMenuKey(o, kDeleteKey);
  }
  console::enableAllKeys(con);

  if (link.linkOk) {
    drawSettingPanel(o);
    console::placeCursor(con, console::kMessageRow, 1);
    // manipulatorCheck may change the holder type to SemiAuto, so the conditions below read the
    // type again instead of keeping it from before the check.
    if (holderTypeOf(params) == HolderType::kAuto) {
      manipulatorCheck(o);
    } else {
      console::printLine(con, " *** VX-3 READY");
    }
    if (o.programEnded) {
      return;
    }
    // The speed is sent for a manual holder, or for another holder with a ready manipulator. After
    // a failed check the holder is SemiAuto and manipulatorReady is false, so neither condition
    // holds and no speed command goes out.
    const bool automaticReady = holderTypeOf(params) != HolderType::kManual && run.manipulatorReady;
    if (automaticReady || holderTypeOf(params) == HolderType::kManual) {
      ilink::exchange(link, rotationSpeedOf(params) == RotationSpeed::kHigh ? "h" : "l");
      if (o.programEnded) {
        return;
      }
      ilink::showReplyInStatus(o.con, link.reply);
    }
    // manipulatorCheck blanks and disables these three keys while the manipulator moves and does
    // not restore them itself, whatever its outcome.
    console::setKeyLabel(con, 1, " MEAS ");
    console::setKeyLabel(con, 5, "  CAL ");
    console::setKeyLabel(con, 9, " CORR ");
    console::enableKey(con, 1);
    console::enableKey(con, 5);
    console::enableKey(con, 9);
    console::placeCursor(con, console::kHintRow, 1);
    console::printText(con, " --> Check the set parameters");
  } else {
    // Replaces the F2 choice made above: without a link F2 is the port key even when a specimen
    // exists, so deletion is not offered until the link is back.
    console::blankAllKeys(con);
    bindMenuKey(o, kPortKey);
    console::enableKey(con, 2);
    bindMenuKey(o, kExitKey);
    console::enableKey(con, 10);
    console::placeCursor(con, console::kHintRow, 1);
    console::printText(con, " --> Press F2 Key to check again");
  }

  // Has to follow the link block, which writes its own text in the hint row and labels F1 and F9.
  // The comparison is exact: a gain of 1.01 does not bring up the prompt.
  if (params.gain == 1.0f) {
    blankRow(o, console::kHintRow);
    console::placeCursor(con, console::kHintRow, 1);
    console::printText(con, " --> Execute Calibration");
    console::beep(con);
    for (int key : {1, 9}) {
      console::setKeyLabel(con, key, console::blanks(6));
      console::disableKey(con, key);
    }
  }

  if (holderTypeOf(params) != HolderType::kManual &&
      specimenShapeOf(params) == SpecimenShape::kCube && link.linkOk) {
    console::placeCursor(con, 21, 1);
    console::printText(con,
                       " *** Position of the CUBIC Specimen in the Holder - Arrow Left and Up");
  }

  idleLoop(o);
}

// A program killed while it replaced PARVX3.CFG or IARM6.TMP leaves the
// temporary file of the replacement beside it; each start takes those away.
void removeStaleReplacements(Orvik& o) {
  // An empty tempPath stands for the default name in the current directory, so the cleaning looks
  // beside the same file that the table is written to.
  const std::string iarmTemp =
      o.iarm.tempPath.empty() ? std::string(kIarmTempName) : o.iarm.tempPath;
  for (const std::string& path : {std::string(config::kParameterFileName), iarmTemp}) {
    std::string err;
    // A failure is only reported; the other path is still handled and the start goes on.
    if (!platform::removeStaleReplacements(path, &err)) {
      console::printWrappedLine(o.con, "### " + err);
    }
  }
}

}  // namespace

// Sends "r" and then "y", waiting for each answer, and sends "y" even when the first answer was
// not "Ok". F1, F5 and F9 are disabled first so that no measurement starts during the moves.
// manipulatorReady is cleared at the beginning, so an early return leaves it false.
void manipulatorCheck(Orvik& o) {
  console::Console& con = o.con;
  ilink::InstrumentLink& link = o.link;

  for (int key : {1, 5, 9}) {
    console::setKeyLabel(con, key, console::blanks(5));
    console::disableKey(con, key);
  }
  o.run.manipulatorReady = false;

  ilink::drainInput(link);
  // The wait chooses its time-out and reply checks by lastCommand, so it is set before the command
  // goes out.
  link.lastCommand = "r";
  ilink::sendCommand(link, "r");
  showRunningStatus(o, "       *** Setting Rest Pos.");
  console::setColor(con, console::kColorNormal);
  ilink::awaitReply(link);
  if (o.programEnded) {
    return;
  }
  // Copied because the answer to "y" will overwrite link.reply.
  const std::string restAnswer = link.reply;

  console::blankStatus(con);
  console::delaySeconds(con, kStatusPause);

  ilink::drainInput(link);
  link.lastCommand = "y";
  disarmEscKeys(o);
  ilink::sendCommand(link, "y");
  showRunningStatus(o, "       *** Setting Init Pos.");
  ilink::awaitReply(link);
  if (o.programEnded) {
    return;
  }
  const std::string initAnswer = link.reply;

  // Shows the first answer that is not "Ok"; with "Ok" to the rest position and another text to
  // the init position, the second one appears.
  ilink::showReplyInStatus(o.con, restAnswer != "Ok" ? restAnswer : initAnswer);

  console::placeCursor(con, console::kMessageRow, 1);
  console::setColor(con, console::kColorNormal);
  if (restAnswer == "Ok" && initAnswer == "Ok") {
    console::printLine(con, " *** VX-3A READY");
    o.run.manipulatorReady = true;
    return;
  }
  // Later passes see SemiAuto and skip this check, so the failed moves are not tried again at
  // every restart.
  setHolderType(o.params, HolderType::kSemiAuto);
  console::beep(con);
  console::printLine(con, " ### Automatic Manipulator Failed");
  console::printLine(con, " *** Semi-Automatic Holder is set");
  // The panel was drawn before the check with the automatic holder; this overwrites just that
  // entry.
  console::placeCursor(con, 9, 1);
  console::printText(con, " SemiAuto");
}

// Any key other than Y or N repeats the current question. N at either question asks for a restart
// and redraws the panel, so the main loop rebuilds the menu; Y goes on towards the termination.
void exitHandler(Orvik& o) {
  console::Console& con = o.con;
  for (;;) {
    if (o.link.linkOk) {
      ilink::sendCommand(o.link, ilink::kImmediateStop);
    }
    console::blankStatus(con);
    console::placeCursor(con, console::kHintRow, 52);
    console::printLine(con, "   --> Sure to close [Y/N] ? ");
    console::beep(con);
    const std::string answer = console::waitKey(con);
    if (answer == "N" || answer == "n") {
      console::clearRows(con, 1);
      requestRestart(o);
      drawSettingPanel(o);
      return;
    }
    if (answer == "Y" || answer == "y") {
      break;
    }
  }
  // Set while a finished specimen waits for its .DAT line. A partly measured specimen does not
  // lead to this second question.
  if (o.run.allDirectionsDone) {
    for (;;) {
      console::placeCursor(con, console::kHintRow, 36);
      console::printLine(con, "--> Data are not saved, close anyway [Y/N] ?");
      console::beep(con);
      const std::string answer = console::waitKey(con);
      if (answer == "N" || answer == "n") {
        requestRestart(o);
        drawSettingPanel(o);
        return;
      }
      if (answer == "Y" || answer == "y") {
        break;
      }
    }
  }
  blankRow(o, console::kHintRow);
  console::clearRows(con, console::kMessageRow);
  console::clearAllKeys(con);
  if (o.link.linkOk) {
    ilink::sendCommand(o.link, ilink::kImmediateStop);
  }
  terminateProgram(o);
}

void startUp(Orvik& o) {
  console::clearAllKeys(o.con);
  showIntro(o);
  console::setPrintRegion(o.con, 1, 24);
  console::clearRegion(o.con);
  console::blankAllKeys(o.con);

  // Nothing is created before the parameter file is found good: a start in the
  // wrong directory leaves that directory as it was.
  if (!readParameters(o.con, o.params, &o.run.manipulatorReady, &o.run.orientationIllegal)) {
    // The parameter file was not accepted, so this way out ends without writing the parameters
    // back over it.
    o.exitCode = kExitFailure;
    terminateWithoutParameterWrite(o);
    return;
  }
  // Runs before readIarmTemp, which may itself replace IARM6.TMP when the file is missing or
  // damaged.
  removeStaleReplacements(o);
  // Must come before the data files are selected: the repair and the question about an unsaved
  // specimen both work on the table and run state filled here.
  readIarmTemp(o.con, o.iarm, o.run);

  switch (selectDataFileSet(o.con, o.files)) {
  case SelectionEnd::kOpened:
    repairDataFileSet(o.con, o.iarm, o.run, o.files);
    askForUnsavedSpecimen(o.con, o.iarm, o.run, o.files);
    break;
  case SelectionEnd::kSkipped:
    // Skipping the selection is no error; the program continues and the flag records that no data
    // files are open.
    o.run.noDataFiles = true;
    break;
  case SelectionEnd::kExitProgram:
    terminateProgram(o);
    return;
  case SelectionEnd::kInvalidDataFile:
    endProgramAtOnce(o);
    return;
  }

  drawSettingPanel(o);
  // Done last, because the first pass of the main loop chooses between the full menu and the port
  // key by linkOk.
  ilink::checkLink(o.link);
}

void mainLoop(Orvik& o) {
  while (!o.programEnded) {
    mainLoopPass(o);
  }
}

// Connects the link module to the rest of the program through pointers and callbacks. They all
// refer to this o, so it must stay at its address from here on. This runs before startUp, which
// already draws on the console.
void setUpOrvik(Orvik& o, platform::Platform* platform) {
  o.platform = platform;
  console::initConsole(o.con, platform);
  o.con.handlersTakeOnlyLaterKeys = true;
  ilink::InstrumentLink& link = o.link;
  link.con = &o.con;
  // Pointers rather than copies, so the link sees a port or speed changed in the parameters
  // without being told.
  link.comPort = &o.params.comPort;
  link.rotationSpeed = &o.params.rotationSpeed;
  link.redrawPanel = [&o] { drawSettingPanel(o); };
  link.writeParameters = [&o] { return writeParameters(o.con, o.params); };
  link.requestRestart = [&o] { requestRestart(o); };
  link.abandonPorts = [&o] { endProgramAtOnce(o); };
  link.armEscKeys = [&o] { armEscKeys(o); };
  link.disarmEscKeys = [&o] { disarmEscKeys(o); };
  link.escHandler = [&o] { escHandler(o); };
}

int runOrvik(platform::Platform& platform) {
  Orvik o;
  setUpOrvik(o, &platform);
  startUp(o);
  // startUp can end the program itself, for example on an unusable parameter file; the exit code
  // it set is then returned without a single pass.
  if (!o.programEnded) {
    mainLoop(o);
  }
  // Whatever the unwinding flows drew after the end, the screen the end left is
  // the one that stays.
  o.con.cells = o.finalScreen;
  platform.present(o.finalScreen, o.finalRow, o.finalColumn);
  return o.exitCode;
}

}  // namespace orvik
