// Start-up, the command loop with its key table, the Esc and help keys, and the
// end of the run.
#include <string>
#include <string_view>

#include "config/parameter_file.h"
#include "console/console.h"
#include "picture/picture.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "vx3test/vx3test.h"

namespace vx3test {

namespace {

// Runs an interactive terminal for an instrument on a serial port: it prepares the session, then
// acts on typed keys by sending commands and showing the replies. runVx3Test owns the one Vx3Test
// object that all steps share. startUp fills it from the parameter file, opens the port and checks
// that the instrument answers; commandStep then repeats until terminate sets finished. The Esc
// handler leaves its request in escapeRequested, where readReply finds it, and Ctrl+Q travels
// through quitRequested to the next commandStep. endRun follows both a failed start and a finished
// loop.
constexpr int kHelpSlot = 1;
// bindEscKeys gives each entry a user key slot of its own and counts to 4, so the list and that
// loop must change together.
constexpr int kEscFlags[] = {0x00, 0x20, 0x40, 0x60};
constexpr std::string_view kPrompt = "--> Enter command : ";
constexpr char kCtrlQ = 17;
// These codes are both the text of the typed key and the text sent on the line, so commandStep can
// pass them on unchanged.
constexpr std::string_view kFirmwareKey = "\x10";
constexpr std::string_view kLongTimeKey = "\x18";
constexpr std::string_view kShortTimeKey = "\x19";
constexpr std::string_view kNormalTimeKey = "\x1a";
constexpr std::string_view kStop = "\x1b";

const char* const kHelpLines[] = {
    " Esc      -  immediate stop, cancel repeat mode",
    " g        -  go (run) measurement in current position",
    " 1...6    -  run measurement in position 1...6",
    " h        -  set high speed",
    " l        -  set low speed",
    " i        -  set holder to azimuthal main position",
    " o        -  set holder to opposite azimuthal position",
    " y        -  set position manipulator to init position",
    " t        -  set position manipulator to next position",
    " r        -  set position manipulator to rest (down) position",
    " w        -  set position manipulato to working (up) position",
    " a        -  set auto range",
    " R 0...6  -  set manual range 0...6",
    " @        -  set repeat mode",
    " ?        -  request last result",
    " U        -  communication test, instrument answers \x01U",
    " Ctrl P   -  firmware program version of VX-3 / VX-3A ",
    " Ctrl X   -  set long measurement time",
    " Ctrl Y   -  set short measurement time",
    " Ctrl Z   -  set normal measurement time",
    " Ctrl Q   -  finish program",
    " $        -  execute required number of measurements and calculate result",
    "",
};

// Reads the file; when it is missing or damaged, says so with a second line that
// tells what to do or names the first line that could not be read.
bool readTestParameterFile(Vx3Test& t, const std::string& path, TestParameters* p) {
  console::Console& con = t.con;
  std::string text;
  std::string err;
  std::string detail;
  // A failing branch only fills detail, and the shared message follows below. parseTestParameters
  // writes p as its last step, so a damaged file leaves p as it was.
  if (!platform::fileExists(path)) {
    detail = "--> Copy the file to current directory.";
  } else if (!platform::readWholeFile(path, kTestParameterFileMaxBytes, &text, &err)) {
    detail = "### " + err;
  } else if (!parseTestParameters(text, p, &err)) {
    detail = "### " + err;
  } else {
    return true;
  }
  console::printLine(con, "### Parameter Configuration File  PARVX3T.CFG is missing or damaged");
  console::beep(con);
  console::printLine(con, detail);
  return false;
}

// The key as one text: a character, or character 0 and the scan code for the
// extended keys.
std::string commandKeyText(int key) {
  return console::pcKeyText(key);
}

void printReplyLine(Vx3Test& t) {
  console::setColor(t.con, console::kColorReply);
  console::printLine(t.con, t.s.reply);
  console::setColor(t.con, console::kColorNormal);
}

// Sends the digit alone, since the "R" that led here is not sent. commandKey is still "R", which
// replyTimeout does not list, so the reply gets the default of 2 and not the 7 of the small "r".
void manualRange(Vx3Test& t) {
  console::Console& con = t.con;
  console::printText(con, "Enter range [0 to 6]  ");
  const std::string digit = console::waitKey(con);
  console::setColor(con, console::kColorError);
  console::placeCursor(con, console::cursorRow(con), console::cursorColumn(con) - 1);
  console::printText(con, digit + " ");
  console::setColor(con, console::kColorNormal);
  // This key came straight from waitKey, so quitTyped never sees it. The flag makes the next
  // commandStep terminate.
  if (digit.size() == 1 && digit[0] == kCtrlQ) {
    t.quitRequested = true;
    return;
  }
  // Extended keys give a text of two characters, so the length is tested as well as the digit.
  if (digit.size() != 1 || digit[0] < '0' || digit[0] > '6') {
    console::beep(con);
    console::setColor(con, console::kColorTitle);
    console::printLine(con, "Invalid range ");
    console::setColor(con, console::kColorNormal);
    return;
  }
  sendCommand(t, digit);
  readReply(t);
  printReplyLine(t);
}

// Stops the instrument and puts it back to auto range, reading a reply after each command, before
// the loop in runVx3Test is told to end.
void terminate(Vx3Test& t) {
  console::Console& con = t.con;
  console::setColor(con, console::kColorError);
  console::printText(con, "<Ctrl Q> ");
  // Ctrl+Q may have ended the wait of another command: the replies here have
  // the time-out of Ctrl+Q.
  t.s.commandKey = std::string(1, kCtrlQ);
  sendCommand(t, kStop);
  console::tone(con, 3000, 10);
  readReply(t);
  t.s.commandKey = "a";
  sendCommand(t, "a");
  readReply(t);
  console::setColor(con, console::kColorStatus);
  console::printText(con, "--> Program terminated   ");
  console::setColor(con, console::kColorNormal);
  t.finished = true;
}

// Accepts the keys that need nothing but sending and one reply. Keys with a procedure of their
// own, such as "R" or "$", are not listed because commandStep handles them before it asks here.
bool isPlainCommand(std::string_view key) {
  static constexpr std::string_view kPlain[] = {
      "a", "@", "g", "h", "l",          "i",          "o",           "y",           "t",
      "r", "w", "?", "U", kFirmwareKey, kLongTimeKey, kShortTimeKey, kNormalTimeKey};
  for (std::string_view k : kPlain) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

// The key's own effect on the session before it is sent.
void noteKey(TestSession& s, std::string_view key) {
  // "@" alone does not start the repeated reading. Only a "g" typed after it sets autoRepeat, and
  // from then on commandStep reads replies without asking for a key.
  if (key == "@") {
    s.repeatMode = true;
  } else if (key == "g") {
    if (s.repeatMode) {
      s.autoRepeat = true;
    }
  } else if (key == "h") {
    // readReply sets lowSpeed again from the reply "High speed" or "Low speed", but no reply
    // changes speedLetter, so it has to be set here.
    s.lowSpeed = false;
    s.speedLetter = "H";
  } else if (key == "l") {
    s.lowSpeed = true;
    s.speedLetter = "L";
  } else if (key == kLongTimeKey) {
    // The small letter marks a time that is requested but not confirmed. The reply "Long time"
    // turns "-lT" into "-LT" and sets timeBase to 1760; without that reply both the mark and the
    // old timeBase stay.
    s.timeCode = "-lT";
  } else if (key == kShortTimeKey) {
    s.timeCode = "-sT";
  } else if (key == kNormalTimeKey) {
    s.timeCode = "-nT";
  }
}

// The link failed at start or the port could not be opened: the run ends.
void endRun(Vx3Test& t) {
  console::Console& con = t.con;
  // Also reached after a normal finish, and after a start that failed before the port was opened.
  t.con.platform->closeSerial();
  console::clearAllKeys(con);
  console::setPrintRegion(con, 1, 25);
  console::setColor(con, console::kColorNormal, 0);
  console::waitPass(con, 0);
}

// Returns false at the first step that fails: parameter file, port, or the first reply. The keys
// and flags the command loop relies on are complete only when it returns true.
bool startUp(Vx3Test& t, const std::string& parameterPath) {
  console::Console& con = t.con;
  // While this is false, quitTyped leaves a typed Ctrl+Q in typeAhead, and the reads below run to
  // their reply or time-out.
  t.quitInWaits = false;
  console::clearRegion(con);
  console::placeCursor(con, 1, 1);
  console::printText(con, "*****  Program VX3TEST Ver.1.2");
  console::placeCursor(con, 1, 45);
  console::printText(con, "--> Press F1 for HELP");
  console::placeCursor(con, 2, 45);
  console::printLine(con, "--> Press Ctrl Q to finish program");
  console::printLine(con);
  console::hideLabelLine(con);

  TestParameters p;
  if (!readTestParameterFile(t, parameterPath, &p)) {
    return false;
  }
  // Replaces the whole session, so the printer answer must be stored after this call or it would
  // be lost.
  initSession(t, p);

  console::printText(con, "--> Output Sensitivity Results to Printer (Y/N) ?");
  t.s.printerWanted = console::upperCase(console::waitKey(con)) == "Y";
  console::printLine(con);

  // parseTestParameters lets only 1 or 2 through; a 3 in the file, for example, has become 1.
  const int port = static_cast<int>(t.params.comPort);
  const std::string digit = std::to_string(port);
  std::string err;
  if (!con.platform->openSerial(port, &err)) {
    console::setColor(con, console::kColorStatus);
    console::printLine(con, "### COM" + digit + " is not available on this computer");
    console::printWrappedLine(con, "### " + err);
    console::beep(con);
    console::setColor(con, console::kColorNormal);
    return false;
  }
  // Bytes already waiting on the line would otherwise be read as the start of the reply to "a".
  drainInput(t);
  console::printLine(con, "Communication Port  : COM" + digit);

  bindEscKeys(t);

  sendCommand(t, "a");
  readReply(t);
  // Only the first 10 characters count, so text after "Auto range" does no harm. After a time-out
  // readReply sets the reply to one blank and then removes its last character, which leaves an
  // empty text that fails here too.
  if (t.s.reply.substr(0, 10) != "Auto range") {
    console::setColor(con, console::kColorStatus);
    console::printLine(con, "## RS-232C COMMUNICATION ERROR ! ");
    console::beep(con);
    console::setColor(con, console::kColorNormal);
    return false;
  }
  sendCommand(t, "\x14");
  sendCommand(t, "\x03");
  // No reply is read for these two codes. What arrives within the half second is dropped, so that
  // it is not taken for the answer to "h".
  console::delaySeconds(con, 0.5f);
  drainInput(t);
  const std::string autoRangeReply = t.s.reply;
  console::setColor(con, console::kColorReply);
  console::printLine(con, autoRangeReply);

  // High speed matches the constants initSession has loaded, gainHigh and phaseHigh.
  sendCommand(t, "h");
  t.s.speedLetter = "H";
  readReply(t);
  printReplyLine(t);
  // The reply "Normal time" sets timeBase to 880, which gives "g" a time-out of about 25 at high
  // speed (880 / 87 + 15).
  sendCommand(t, kNormalTimeKey);
  readReply(t);
  printReplyLine(t);

  console::beep(con);
  console::printLine(con);
  console::printLine(con, picture::formatPicture("Calibration Standard   ##.## A/m  ##.## ccm ",
                                                 {p.calStdMagnetization, p.calStdVolume}));
  console::printLine(con, picture::formatPicture("Specimen Volume                   ##.## ccm ",
                                                 {p.specimenVolume}));
  console::printLine(con, picture::formatPicture("Gain and Phase        ###.###    ###.## deg ",
                                                 {t.s.gain, t.s.phase * kDegreesPerRadian}));
  console::printLine(con);

  // The handler keeps a reference to t, so t must outlive the binding; it does, as it lives in
  // runVx3Test and holds the console itself.
  console::bindKey(con, kHelpSlot, [&t] { helpHandler(t); });
  console::enableKey(con, kHelpSlot);
  // F2..F10 have no handler here: like every other key that is no command they
  // reach the command loop and get "Command not available".
  con.typeDisabledFunctionKeys = true;
  t.quitInWaits = true;
  return true;
}

}  // namespace

// Starts with the high speed constants. workingVolume is the volume the results are divided by;
// calibration exchanges it for that of the standard and restores it from configuredVolume.
void initSession(Vx3Test& t, const TestParameters& p) {
  t.params = p;
  t.s = TestSession{};
  t.s.gain = p.gainHigh;
  t.s.phase = p.phaseHigh;
  t.s.configuredVolume = p.specimenVolume;
  t.s.workingVolume = p.specimenVolume;
  t.s.seriesCount = 0;
  // Ctrl+Q also ends the count and note entries of a series.
  t.con.entryEndKey = kCtrlQ;
}

void bindEscKeys(Vx3Test& t) {
  for (int i = 0; i < 4; ++i) {
    const int slot = console::kFirstUserSlot + i;
    console::defineUserKey(t.con, slot, kEscFlags[i], console::kScanEsc);
    console::bindKey(t.con, slot, [&t] { escapeHandler(t); });
    console::enableKey(t.con, slot);
  }
}

// Sends the stop at once and leaves the rest to the flags: readReply breaks off when it sees
// escapeRequested. It also clears that flag when it starts, so an Esc pressed at the prompt does
// not cut short the next read.
void escapeHandler(Vx3Test& t) {
  console::Console& con = t.con;
  console::setColor(con, console::kColorError);
  console::printText(con, "<Escape> ");
  console::setColor(con, console::kColorNormal);
  t.s.repeatMode = false;
  t.s.autoRepeat = false;
  t.s.escapeRequested = true;
  sendCommand(t, kStop);
}

void helpHandler(Vx3Test& t) {
  console::Console& con = t.con;
  console::clearRegion(con);
  for (const char* line : kHelpLines) {
    console::printLine(con, line);
  }
  // The list has wiped the prompt while commandStep may still be waiting for a key, so it is shown
  // again.
  console::printText(con, kPrompt);
}

// Handles one typed key or, in automatic repeat, one more reply. commandKey then stays "g", so the
// time-out remains that of a measurement. Esc, Ctrl+Q or a reply with "OVERFLOW" clears autoRepeat
// and brings the prompt back or ends the run.
void commandStep(Vx3Test& t) {
  console::Console& con = t.con;
  TestSession& s = t.s;
  // Ctrl+Q typed while a reply was awaited (also in repeat mode, where no key is
  // asked for) ended that wait; the run ends here.
  if (t.quitRequested) {
    // Cleared first, because readReply gives up at once while the flag is set and terminate would
    // not wait for its two replies.
    t.quitRequested = false;
    terminate(t);
    return;
  }
  if (!s.autoRepeat) {
    console::printText(con, kPrompt);
    int key = 0;
    while (!console::takeKey(con, &key)) {
      console::waitPass(con, -1);
    }
    s.commandKey = commandKeyText(key);
    // Bytes that came in while no command was pending would be taken for the reply to this one.
    drainInput(t);
    console::setColor(con, console::kColorError);
    console::printText(con, s.commandKey + " ");
    console::setColor(con, console::kColorNormal);

    // k refers to commandKey itself, which the procedures below may overwrite, so each of these
    // branches returns without reading k again.
    const std::string& k = s.commandKey;
    if (k.size() == 1 && k[0] == kCtrlQ) {
      terminate(t);
      return;
    }
    if (k == "C") {
      calibrateGainPhase(t);
      return;
    }
    if (k == "R") {
      manualRange(t);
      return;
    }
    if (k.size() == 1 && k[0] >= '1' && k[0] <= '6') {
      measurePosition(t, k[0] - '0');
      return;
    }
    if (k == "$") {
      runSeries(t);
      return;
    }
    if (!isPlainCommand(k)) {
      console::setColor(con, console::kColorTitle);
      console::beep(con);
      console::printLine(con, "Command not available");
      console::setColor(con, console::kColorNormal);
      return;
    }
    // Must come before the reply is read, so that the instrument's answer has the last word on
    // speed and time.
    noteKey(s, k);
    sendCommand(t, k);
  }
  readReply(t);
  printReplyLine(t);
}

// Returns 1 when the start failed and 0 after Ctrl+Q; terminate is the only place that sets
// finished.
int runVx3Test(platform::Platform& host, const std::string& parameterPath) {
  Vx3Test t;
  console::initConsole(t.con, &host);
  if (!startUp(t, parameterPath)) {
    endRun(t);
    return 1;
  }
  while (!t.finished) {
    commandStep(t);
  }
  endRun(t);
  return 0;
}

}  // namespace vx3test
