// The test terminal on the test backend: its parameter file, whole runs from the
// title to Ctrl+Q, and single passes of the command loop with a scripted
// instrument.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "vx3test/vx3test.h"

namespace {

using vx3test::TestParameters;
using vx3test::Vx3Test;

// Ctrl with a letter arrives as the letter's place in the alphabet, and Q is the 17th.
constexpr char kCtrlQ = 17;

// Five lines, each ended by CR LF, of which the first four characters are the caller's. Other
// tests find their cut points by searching this text for "  7.15" and "9.00000E+01", so a change
// of figures or spacing here moves those cuts as well.
std::string cfgText(const std::string& port = "  1 ") {
  return port + "  Serial port\r\n" + " 10.00   Specimen volume\r\n" +
         "  5.00   10.00   Standard magnetization and volume\r\n" +
         "  6.75000E+00 -3.60000E+01  Gain and phase for high speed\r\n" +
         "  7.15000E+01  9.00000E+01  Gain and phase for low speed\r\n";
}

// Screen rows come padded with blanks to the full width, which would spoil whole-row comparisons.
// An all-blank row becomes the empty string.
std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// A port number of 3 is corrected to 1 and the file still reads, whereas a missing line or a field
// of letters fails the whole parse. The second half checks that each figure of a good file lands
// in its own field.
TEST(TestParameters, ReadsAndRepairs) {
  struct Case {
    const char* label;
    std::string text;
    bool ok;
    float port;
  };
  const std::vector<Case> cases = {
      {"port 1", cfgText("  1 "), true, 1},
      {"port 2", cfgText("  2 "), true, 2},
      {"port 3 becomes 1", cfgText("  3 "), true, 1},
      {"four lines", cfgText().substr(0, cfgText().rfind("  7.15")), false, 0},
      {"letters for a number", "x  port\r\n" + cfgText().substr(cfgText().find('\n') + 1), false,
       0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    TestParameters p;
    std::string err;
    const bool ok = vx3test::parseTestParameters(c.text, &p, &err);
    EXPECT_EQ(ok, c.ok) << c.label << ": " << err;
    // The port is compared after a successful parse alone, so the 0 in the failing cases is a
    // filler and no expected value.
    if (ok) {
      EXPECT_EQ(p.comPort, c.port) << c.label;
    }
  }
  TestParameters p;
  std::string err;
  ASSERT_TRUE(vx3test::parseTestParameters(cfgText(), &p, &err)) << err;
  EXPECT_FLOAT_EQ(p.specimenVolume, 10);
  EXPECT_FLOAT_EQ(p.calStdMagnetization, 5);
  EXPECT_FLOAT_EQ(p.calStdVolume, 10);
  EXPECT_FLOAT_EQ(p.gainHigh, 6.75f);
  // The file gives phases in degrees and the parameters hold radians, so -36 is expected as -36 /
  // kDegreesPerRadian.
  EXPECT_FLOAT_EQ(p.phaseHigh, -36.0f / vx3test::kDegreesPerRadian);
  EXPECT_FLOAT_EQ(p.gainLow, 71.5f);
  EXPECT_FLOAT_EQ(p.phaseLow, 90.0f / vx3test::kDegreesPerRadian);
}

// The parameter text with line n (1..5) replaced.
std::string cfgWithLine(int n, const std::string& line) {
  std::string text = cfgText();
  std::size_t begin = 0;
  for (int i = 1; i < n; ++i) {
    begin = text.find('\n', begin) + 1;
  }
  const std::size_t end = text.find('\n', begin) + 1;
  // The span taken out includes the old CR LF, so a new one is added; without it the following
  // line would join this one and all later line numbers would shift.
  return text.replace(begin, end - begin, line + "\r\n");
}

// The messages are compared in full, with both line number and line name. The unreadable volume
// has a letter O in place of a zero, and 1E+39 is a valid number but lies above the largest float,
// about 3.4E+38.
TEST(TestParameters, RefusesWhatCannotBeUsedAndNamesTheLine) {
  struct Case {
    const char* label;
    std::string text;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"volume 0", cfgWithLine(2, "  0.00   Specimen volume"),
       "Line 2 (specimen volume): a value is not above 0"},
      {"negative volume", cfgWithLine(2, " -1.00   Specimen volume"),
       "Line 2 (specimen volume): a value is not above 0"},
      {"standard 0 A/m", cfgWithLine(3, "  0.00   10.00   Standard"),
       "Line 3 (standard magnetization and volume): a value is not above 0"},
      {"standard volume 0", cfgWithLine(3, "  5.00    0.00   Standard"),
       "Line 3 (standard magnetization and volume): a value is not above 0"},
      {"high gain 0", cfgWithLine(4, "  0.00000E+00 -3.60000E+01  Gain high"),
       "Line 4 (gain and phase for high speed): a value is not above 0"},
      {"low gain negative", cfgWithLine(5, " -7.15000E+01  9.00000E+01  Gain low"),
       "Line 5 (gain and phase for low speed): a value is not above 0"},
      {"letters in the volume", cfgWithLine(2, " 1O.00   Specimen volume"),
       "Line 2 (specimen volume): a number does not read"},
      {"no low speed line", cfgText().substr(0, cfgText().rfind("  7.15")),
       "Line 5 (gain and phase for low speed): the file ends early"},
      {"too large for a float", cfgWithLine(4, "  1E+39 -3.60000E+01  Gain high"),
       "Line 4 (gain and phase for high speed): a number is too large to be stored"},
  };
  for (const Case& c : cases) {
    TestParameters p;
    // 123 occurs nowhere in the texts. Finding it again after the failed parse shows that a
    // refused file leaves the caller's parameters as they were, even when the bad line comes after
    // the volume line.
    p.specimenVolume = 123;
    std::string err;
    EXPECT_FALSE(vx3test::parseTestParameters(c.text, &p, &err)) << c.label;
    EXPECT_EQ(err, c.err) << c.label;
    EXPECT_FLOAT_EQ(p.specimenVolume, 123) << c.label;
  }
  // A negative phase is an ordinary phase.
  TestParameters p;
  std::string err;
  EXPECT_TRUE(vx3test::parseTestParameters(cfgWithLine(5, "  7.15000E+01 -9.00000E+01  Gain low"),
                                           &p, &err))
      << err;
}

// Tries each proper prefix of a good file, from the empty text up to one character short of the
// whole. A prefix must either read with the right values or fail with a message that names a line.
TEST(TestParameters, CutAtEveryLength) {
  const std::string full = cfgText();
  TestParameters whole;
  std::string err;
  ASSERT_TRUE(vx3test::parseTestParameters(full, &whole, &err)) << err;
  for (std::size_t n = 0; n < full.size(); ++n) {
    TestParameters p;
    // Emptied for each cut, so that a message left by an earlier failure cannot satisfy the check
    // of this one.
    err.clear();
    if (vx3test::parseTestParameters(full.substr(0, n), &p, &err)) {
      // A file may end right after its last number, as a file written without a
      // last line end does; so only a cut in the low-speed phase or after it
      // reads, and every value before that phase is whole.
      EXPECT_GT(n, full.rfind("9.00000E+01")) << n;
      EXPECT_FLOAT_EQ(p.gainLow, whole.gainLow) << n;
      EXPECT_FLOAT_EQ(p.phaseHigh, whole.phaseHigh) << n;
      EXPECT_FLOAT_EQ(p.specimenVolume, whole.specimenVolume) << n;
      // The phase has 11 characters, so beyond this point it is surely complete. A shorter cut may
      // still read but give another value: "9.00000E+0" is 9 and not 90, which is why the phase is
      // not compared there.
      if (n > full.rfind("9.00000E+01") + 11) {
        EXPECT_FLOAT_EQ(p.phaseLow, whole.phaseLow) << n;
      }
    } else {
      EXPECT_EQ(err.substr(0, 5), "Line ") << n << ": " << err;
    }
  }
}

// The wait for "g" grows with the time base: at high speed 880 / 87 + 15 is about 25.1 s, at low
// speed 880 / 32 + 15 is 42.5 s. The other keys listed have fixed times. Case matters, since "r"
// waits 7 s and "R" 2 s, the same as the empty key.
TEST(ReplyTimeout, ByKeyTimeAndSpeed) {
  struct Case {
    const char* key;
    float timeBase;
    bool low;
    float seconds;
  };
  const Case cases[] = {
      {"g", 880, false, 880.0f / 87 + 15},
      {"g", 880, true, 42.5f},
      {"g", 1760, true, 70},
      {"g", 440, true, 28.75f},
      {"i", 880, false, 60},
      {"y", 880, false, 25},
      {"t", 880, false, 10},
      {"r", 880, false, 7},
      {"w", 880, false, 7},
      {"o", 880, false, 2},
      {"R", 880, false, 2},
      {"", 880, false, 2},
  };
  for (const Case& c : cases) {
    vx3test::TestSession s;
    s.timeBase = c.timeBase;
    s.lowSpeed = c.low;
    EXPECT_FLOAT_EQ(vx3test::replyTimeout(s, c.key), c.seconds) << c.key << " " << c.timeBase;
  }
}

// A whole run in a directory of its own with the given parameter file.
class TerminalRun : public ::testing::Test {
 protected:
  // Sets up the directory and the instrument's answers but writes no parameter file, so a test
  // that wants one calls writeCfg before run. The empty raw replies let the instrument take those
  // bytes without answering.
  void SetUp() override {
    char pattern[] = "/tmp/vx3t-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/PARVX3T.CFG";
    plat.setPeer(&peer);
    peer.addReply("a", "Auto range");
    peer.addReply("h", "High speed");
    peer.addReply("\x1a", "Normal time");
    peer.addRawReply("\x14\x03", "");
    peer.addRawReply("\x1b", "");
  }
  void TearDown() override {
    std::string err;
    if (!platform::removeFile(path, &err)) {
      // Not every run writes the file.
    }
    // The directory must go last, because a directory that still holds the file cannot be removed.
    std::remove(dir.c_str());
  }
  void writeCfg(const std::string& text) {
    std::string err;
    ASSERT_TRUE(platform::replaceFileAtomically(path, text, &err)) << err;
  }
  // Returns the program's own exit code, or -1 when the program asked for more input than the
  // script holds. The reason is then kept in exhausted, so that a failing check can print it
  // beside the screen.
  int run() {
    try {
      return vx3test::runVx3Test(plat, path);
    } catch (const platform::ScriptExhausted& e) {
      exhausted = e.reason;
      return -1;
    }
  }
  // Searches row by row, so a text that runs over the end of a row is not found.
  bool shows(const std::string& text) const {
    for (int r = 1; r <= 25; ++r) {
      if (plat.screenRow(r).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  std::string dump() const {
    std::string out;
    for (int r = 1; r <= 25; ++r) {
      out += std::to_string(r) + ": " + trimRight(plat.screenRow(r)) + "\n";
    }
    return out;
  }

  std::string dir;
  std::string path;
  platform::TestPlatform plat;
  platform::ScriptedPeer peer;
  std::string exhausted;
};

// The file asks for port 3, so the COM1 on the screen also shows that the corrected number is the
// one in use.
TEST_F(TerminalRun, StartsAndEndsWithCtrlQ) {
  writeCfg(cfgText("  3 "));
  plat.typeText("n");
  plat.pressKey(kCtrlQ);
  ASSERT_EQ(run(), 0) << exhausted << dump();
  EXPECT_EQ(plat.openPort(), 0);
  EXPECT_EQ(trimRight(plat.screenRow(1)).substr(0, 30), "*****  Program VX3TEST Ver.1.2");
  // substr counts from 0 and screen columns from 1, so 44 is column 45.
  EXPECT_EQ(plat.screenRow(1).substr(44, 21), "--> Press F1 for HELP");
  EXPECT_EQ(plat.screenRow(2).substr(44),
            "--> Press Ctrl Q to finish program" + std::string(2, ' '));
  EXPECT_TRUE(shows("Communication Port  : COM1")) << dump();
  EXPECT_TRUE(shows("Calibration Standard    5.00 A/m  10.00 ccm")) << dump();
  EXPECT_TRUE(shows("Specimen Volume                   10.00 ccm")) << dump();
  EXPECT_TRUE(shows("Gain and Phase          6.750    -36.00 deg")) << dump();
  EXPECT_TRUE(shows("--> Program terminated")) << dump();
  // The start sends "a", 14 03, "h" and 1A; the end sends 1B and "a". The literal is split because
  // a hex escape takes in all hex digits that follow, and "\x1ba" would be read as a single
  // character.
  EXPECT_EQ(peer.sent(), std::string("a\x14\x03h\x1a\x1b"
                                     "a"));
}

TEST_F(TerminalRun, MissingFileEndsBeforeAnythingIsSent) {
  ASSERT_EQ(run(), 1) << exhausted;
  EXPECT_TRUE(shows("### Parameter Configuration File  PARVX3T.CFG is missing or damaged"));
  EXPECT_EQ(peer.sent(), "");
}

TEST_F(TerminalRun, DamagedFileNamesTheLine) {
  // A volume of 0 would make every result endless; it is refused at the start.
  writeCfg(cfgWithLine(2, "  0.00   Specimen volume"));
  ASSERT_EQ(run(), 1) << exhausted;
  // Finds the row of the first message line, as its place depends on what was printed before. Rows
  // start at 1, so 0 can stand for not found. The detail line is then expected on the row below.
  const int r = [this] {
    for (int row = 1; row <= 25; ++row) {
      if (plat.screenRow(row).find("is missing or damaged") != std::string::npos) {
        return row;
      }
    }
    return 0;
  }();
  ASSERT_NE(r, 0) << dump();
  EXPECT_EQ(trimRight(plat.screenRow(r + 1)),
            "### Line 2 (specimen volume): a value is not above 0")
      << dump();
  EXPECT_EQ(peer.sent(), "");
  // The two lines of the message share a single bell.
  EXPECT_EQ(plat.bellCount(), 1);
}

TEST_F(TerminalRun, MissingFileSaysWhatToDo) {
  ASSERT_EQ(run(), 1) << exhausted;
  EXPECT_TRUE(shows("--> Copy the file to current directory.")) << dump();
}

TEST_F(TerminalRun, LowerCaseAutoRangeFailsTheLink) {
  writeCfg(cfgText());
  peer.addReply("a", "auto range");  // the first "Auto range" is used first
  peer.clearDefaultReply();
  // A separate instrument is needed because the fixture's own would give its "Auto range" first.
  // The reply is compared with regard to case, so "auto range" fails the link, and the run stops
  // with nothing sent after the first "a".
  platform::ScriptedPeer other;
  other.addReply("a", "auto range");
  plat.setPeer(&other);
  plat.typeText("y");
  ASSERT_EQ(run(), 1) << exhausted << dump();
  EXPECT_TRUE(shows("## RS-232C COMMUNICATION ERROR !")) << dump();
  EXPECT_EQ(other.sent(), "a");
}

// One pass of the command loop at a time, on a session started by hand.
class CommandLoop : public ::testing::Test {
 protected:
  // Does by hand what the loop needs and skips the title and the start-up commands. The bytes sent
  // therefore begin with the tested command itself. What else a start-up sets, such as the help
  // key, a test must add on its own.
  void SetUp() override {
    plat.setPeer(&peer);
    console::initConsole(t.con, &plat);
    TestParameters p;
    std::string err;
    ASSERT_TRUE(vx3test::parseTestParameters(cfgText(), &p, &err)) << err;
    vx3test::initSession(t, p);
    ASSERT_TRUE(plat.openSerial(1, &err)) << err;
    vx3test::bindEscKeys(t);
    peer.addRawReply("\x1b", "");
  }
  // Runs the commands until the script is used up.
  void step(int passes = 1) {
    try {
      // The count is an upper limit: the loop stops as soon as a pass sets finished. Tests that
      // quit allow spare passes, since the end may come in a later pass than the key.
      for (int i = 0; i < passes && !t.finished; ++i) {
        vx3test::commandStep(t);
      }
    } catch (const platform::ScriptExhausted& e) {
      // Running out of script is no failure here. A test for which it matters must check exhausted
      // itself.
      exhausted = e.reason;
    }
  }
  bool shows(const std::string& text) const {
    for (int r = 1; r <= 24; ++r) {
      if (console::rowText(t.con, r).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  // The row that holds text, 0 when none.
  int rowOf(const std::string& text) const {
    // Gives the topmost match, so a text left over from an earlier command is found before a newer
    // one further down.
    for (int r = 1; r <= 24; ++r) {
      if (console::rowText(t.con, r).find(text) != std::string::npos) {
        return r;
      }
    }
    return 0;
  }
  std::string dump() const {
    std::string out;
    for (int r = 1; r <= 24; ++r) {
      out += std::to_string(r) + ": " + trimRight(console::rowText(t.con, r)) + "\n";
    }
    return out;
  }

  platform::TestPlatform plat;
  platform::ScriptedPeer peer;
  Vx3Test t;
  std::string exhausted;
};

// "R" takes its digit within the same pass, so one step uses up both keys. 7 lies outside 0 to 6
// and x is no digit; with the unknown "c" that makes three refusals, one bell each.
TEST_F(CommandLoop, UnknownKeyAndInvalidRangeSendNothing) {
  plat.typeText("c");
  step();
  EXPECT_TRUE(shows("--> Enter command : c Command not available")) << dump();
  plat.typeText("R7");
  step();
  EXPECT_TRUE(shows("Enter range [0 to 6] 7 Invalid range")) << dump();
  plat.typeText("Rx");
  step();
  EXPECT_EQ(peer.sent(), "");
  EXPECT_EQ(plat.bellCount(), 3);
}

TEST_F(CommandLoop, KeysThatAreNoCommandGetTheSameLine) {
  // What a start-up sets for the command loop.
  t.con.typeDisabledFunctionKeys = true;
  const int keys[] = {platform::kKeyF1 + 1,
                      platform::kKeyF1 + 4,
                      platform::kKeyF10,
                      platform::kKeyUp,
                      platform::kKeyLeft,
                      platform::kKeyPageDown,
                      platform::kKeyInsert,
                      'c',
                      'G'};
  for (int key : keys) {
    const int bells = plat.bellCount();
    plat.pressKey(key);
    step();
    EXPECT_TRUE(exhausted.empty()) << key << ": " << exhausted;
    // The cursor has already moved to the next line when the pass returns, so the message is on
    // the row above it.
    const int r = console::cursorRow(t.con) - 1;
    const std::string line = console::rowText(t.con, r);
    EXPECT_EQ(line.substr(0, 20), "--> Enter command : ") << key << "\n" << dump();
    EXPECT_NE(line.find(" Command not available"), std::string::npos) << key << "\n" << dump();
    // find counts from 0 and cellColor takes columns from 1. For the key c the prompt takes 20
    // characters and "c " two more, so the text is found at 22 and lies in column 23.
    const int col = static_cast<int>(line.find("Command not available")) + 1;
    EXPECT_EQ(console::cellColor(t.con, r, col), 14) << key;
    EXPECT_EQ(plat.bellCount(), bells + 1) << key;
  }
  EXPECT_EQ(peer.sent(), "");
}

TEST_F(CommandLoop, GarbageOverlongAndUnterminatedReplies) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string reply;  // what the read keeps
    bool timedOut;
  };
  // Six stray bytes come before 2000 "x". The reply is expected to be 255 "x", so the length is
  // bounded and none of the six leading bytes is kept.
  const std::string garbage = std::string("\x01\x7f\xff#E*") + std::string(2000, 'x');
  const std::vector<Case> cases = {
      {"overlong, then CR", garbage + "\r", std::string(255, 'x'), false},
      {"unterminated", "GR4M* +01", "", true},
      {"cut, then CR", "GR4M* +0184 +13\r", "GR4M* +0184 +13", false},
      {"nothing", "", "", true},
  };
  // The replies to "?" are queued in the order of the cases and used up one per pass by the loop
  // below, so both loops must run in the same order.
  for (const Case& c : cases) {
    peer.addRawReply("?", c.bytes);
  }
  for (const Case& c : cases) {
    const double start = plat.now();
    plat.typeText("?");
    step();
    EXPECT_TRUE(exhausted.empty()) << c.label << ": " << exhausted;
    // A line counts once its CR has come, and the CR itself is not kept. The cut measurement is
    // therefore taken as it stands, while the unterminated one leaves an empty reply and a
    // time-out.
    EXPECT_EQ(t.s.reply, c.reply) << c.label;
    EXPECT_EQ(shows("No message received"), c.timedOut) << c.label << "\n" << dump();
    // The time-out of "?" is 2 s, also while bytes keep coming.
    EXPECT_LT(plat.now() - start, 3.0) << c.label;
    // Without this the "No message received" of one case would still be on the screen and be found
    // in the next.
    console::clearRegion(t.con);
  }
}

TEST_F(CommandLoop, CtrlQDuringAReplyWaitEndsTheRun) {
  peer.addReply("a", "Auto range");
  peer.addRawReply("i", "");  // the holder never reports back
  plat.typeText("i");
  plat.pressKeyAt(5, kCtrlQ);
  step(3);
  EXPECT_TRUE(t.finished) << exhausted << dump();
  // Not the 60 s of "i": the wait ended at the key.
  EXPECT_LT(plat.now(), 10.0);
  EXPECT_TRUE(shows("<Ctrl Q>")) << dump();
  EXPECT_TRUE(shows("--> Program terminated")) << dump();
  EXPECT_EQ(peer.sent(),
            "i\x1b"
            "a");
}

TEST_F(CommandLoop, CtrlQDuringTheCalibrationEndsTheRun) {
  // The auto-range reply of the calibration is awaited when Ctrl+Q comes: no
  // measurement of the standard follows, and no wait of its 25 s.
  peer.addReply("a", "Auto range", 1.5);
  plat.typeText("C");
  // The key comes at 1 s and the auto-range reply is due after 1.5 s, so it falls into that wait.
  plat.pressKeyAt(1, kCtrlQ);
  step(2);
  EXPECT_TRUE(t.finished) << exhausted << dump();
  EXPECT_LT(plat.now(), 10.0);
  EXPECT_EQ(peer.timesSent("g"), 0);
  EXPECT_FLOAT_EQ(t.s.workingVolume, t.s.configuredVolume);
  EXPECT_TRUE(shows("--> Program terminated")) << dump();
}

// At the digit prompt Ctrl+Q is taken as the end of the run and not as a wrong digit. Neither "R"
// nor a digit is sent, so the closing bytes are the whole traffic.
TEST_F(CommandLoop, CtrlQForTheRangeDigitEndsTheRun) {
  peer.addReply("a", "Auto range");
  plat.typeText("R");
  plat.pressKey(kCtrlQ);
  step(2);
  EXPECT_TRUE(t.finished) << exhausted << dump();
  EXPECT_FALSE(shows("Invalid range")) << dump();
  EXPECT_EQ(peer.sent(),
            "\x1b"
            "a");
}

TEST_F(CommandLoop, CtrlQInRepeatModeEndsTheRun) {
  // In repeat mode no prompt takes a key; Ctrl+Q still ends the run.
  peer.addReply("a", "Auto range");
  peer.addReply("@", "Repeat mode");
  peer.addRawReply("g", "GR4M* +0184 +1367 A4  0.1%\r");
  peer.sendAt(5, "GR4M* +0185 +1366 A4  0.1%\r");
  plat.typeText("@g");
  plat.pressKeyAt(12, kCtrlQ);
  step(6);
  EXPECT_TRUE(t.finished) << exhausted << dump();
  // This reply came at 5 s without a new command, so its presence shows that the repeat was
  // running when the key came at 12 s.
  EXPECT_TRUE(shows("+0185")) << dump();
  EXPECT_TRUE(shows("--> Program terminated")) << dump();
  EXPECT_EQ(peer.sent(),
            "@g\x1b"
            "a");
}

// "R" stays within the terminal, which uses it to ask for the digit; the instrument receives the
// bare "0".
TEST_F(CommandLoop, RangeDigitIsSentAlone) {
  peer.addReply("0", "Manual range 0");
  plat.typeText("R0");
  step();
  EXPECT_EQ(peer.sent(), "0");
  EXPECT_TRUE(shows("Manual range 0")) << dump();
  const int r = rowOf("Manual range 0");
  const auto col = console::rowText(t.con, r).find("Manual range 0");
  EXPECT_EQ(console::cellColor(t.con, r, static_cast<int>(col) + 1), 10);
}

// The two delays lie on either side of the limits: 6.5 s is within the 7 s of "r", 2.5 s is beyond
// the 2 s of "o".
TEST_F(CommandLoop, LowerCaseRIsTheRestMovement) {
  peer.addReply("r", "Ok", 6.5);
  plat.typeText("r");
  step();
  EXPECT_EQ(t.s.reply, "Ok") << dump();
  peer.addReply("o", "Ok", 2.5);
  plat.typeText("o");
  step();
  EXPECT_TRUE(shows("No message received")) << dump();
  // A time-out must also clear the reply, or the "Ok" of the command before would pass for the
  // answer to this one.
  EXPECT_EQ(t.s.reply, "");
}

TEST_F(CommandLoop, TimeCodesFromKeysAndReplies) {
  peer.addReply("\x18", "Long time");
  plat.pressKey(24);
  step();
  EXPECT_EQ(t.s.timeCode, "-LT");
  EXPECT_FLOAT_EQ(t.s.timeBase, 1760);
  // This command gets no answer. The time code changes to "-sT" all the same, while the time base
  // keeps the 1760 of the command before.
  peer.addRawReply("\x19", "");
  plat.pressKey(25);
  step();
  EXPECT_EQ(t.s.timeCode, "-sT");
  EXPECT_FLOAT_EQ(t.s.timeBase, 1760);
}

// The speed is learned from the text of a reply, even one to "?". It sets lowSpeed, which
// lengthens the wait for "g", but leaves the letter at "H".
TEST_F(CommandLoop, LowSpeedReplyKeepsTheSpeedLetter) {
  peer.addReply("?", "Low speed");
  plat.typeText("?");
  step();
  EXPECT_TRUE(t.s.lowSpeed);
  EXPECT_EQ(t.s.speedLetter, "H");
}

// The right answer is the two bytes 01 and "U" with no CR after them. A wrong one is shown with
// its length and still kept as the reply.
TEST_F(CommandLoop, CommunicationTest) {
  peer.addRawReply("U", "\x01U");
  plat.typeText("U");
  step();
  EXPECT_EQ(t.s.reply, "\x01U");
  EXPECT_TRUE(shows("\x01U")) << dump();

  platform::ScriptedPeer lone;
  lone.addRawReply("U", "X");
  plat.setPeer(&lone);
  plat.typeText("U");
  step();
  EXPECT_TRUE(shows("Wrong answer received")) << dump();
  EXPECT_TRUE(shows("Answer: X lenght:  1")) << dump();
  EXPECT_EQ(t.s.reply, "X");
}

// One "g" yields three replies, the later two arriving unasked at 5 s and 10 s, each on a row of
// its own. Esc at 12 s leaves repeat mode and sends 1B alone; the "a" that closes a run does not
// follow, as the run goes on.
TEST_F(CommandLoop, RepeatModeShowsEveryReplyUntilEsc) {
  peer.addReply("@", "Repeat mode");
  peer.addRawReply("g", "GR4M* +0184 +1367 A4  0.1%\r");
  peer.sendAt(5, "GR4M* +0185 +1366 A4  0.1%\r");
  peer.sendAt(10, "GR4M* +0186 +1365 A4  0.1%\r");
  plat.typeText("@g");
  plat.pressKeyAt(12, platform::kKeyEsc);
  step(5);
  EXPECT_TRUE(shows("+0185")) << dump();
  EXPECT_TRUE(shows("+0186")) << dump();
  EXPECT_EQ(rowOf("+0185") + 1, rowOf("+0186"));
  EXPECT_TRUE(shows("<Escape>")) << dump();
  EXPECT_FALSE(t.s.repeatMode);
  EXPECT_FALSE(t.s.autoRepeat);
  EXPECT_EQ(peer.sent(), "@g\x1b");
}

// The clock starts one second before 86400, where the time of day returns to 0, so the 2 s wait
// for "a" spans the jump. A plain difference of the two times would be negative there and the wait
// would not end on time.
TEST_F(CommandLoop, ReadReplyTimesOutAcrossMidnight) {
  plat.setTimeOfDay(86399.0f);
  peer.addRawReply("a", "");
  plat.typeText("a");
  const double start = plat.now();
  step();
  EXPECT_TRUE(shows("No message received")) << dump();
  EXPECT_LT(plat.now() - start, 3.0);
  EXPECT_GT(plat.now() - start, 2.0);
}

TEST_F(CommandLoop, HelpScreen) {
  // The fixture does not bind F1, so the key is bound and enabled here before the script presses
  // it.
  console::bindKey(t.con, 1, [this] { vx3test::helpHandler(t); });
  console::enableKey(t.con, 1);
  plat.pressKeyAt(1, platform::kKeyF1);
  // The help does not complete a command: the same pass goes on waiting at the prompt and ends
  // with this "z".
  plat.typeTextAt(2, "z");
  step();
  // The command after the help scrolls its first line away.
  EXPECT_TRUE(shows(" g        -  go (run) measurement in current position")) << dump();
  EXPECT_TRUE(shows("--> Enter command : z Command not available")) << dump();
  EXPECT_TRUE(shows(" $        -  execute required number of measurements and calculate result"));
  EXPECT_TRUE(shows(" U        -  communication test, instrument answers \x01U")) << dump();
}

}  // namespace
