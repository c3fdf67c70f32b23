// Whole runs of ORVIK on the test backend: start-up, the main menu and the end,
// with a scripted instrument. Each run works in a directory of its own, because
// the program keeps PARVX3.CFG and IARM6.TMP in the current directory.

#include "orvik/main_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/parameter_file.h"
#include "console/console.h"
#include "orvik/iarm.h"
#include "orvik/termination.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "sim/sim_config.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sim_peer.h"

namespace {

namespace fs = std::filesystem;

std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// A line of PARVX3.CFG: the numbers up to column 29, the comment in columns 30..74.
std::string cfgLine(const std::string& numbers, const std::string& comment) {
  std::string line = numbers;
  line.resize(29, ' ');
  std::string text = comment;
  text.resize(45, ' ');
  return line + text + "\r\n";
}

// The holder types and specimen shapes as PARVX3.CFG stores them.
enum class Holder { kAuto = 0, kSemiAuto = 1, kManual = 2 };
enum class Shape { kCylinder = 0, kCube = 1 };

// What a test changes in the parameter file of a calibrated VX-3A: port 1,
// orientation 12 0 12 90, volume 10, standard 10 A/m in 10 ccm, automatic holder,
// cylinder, high speed. Named at the call: cfgText({.holder = Holder::kManual}).
struct Cfg {
  Holder holder = Holder::kAuto;
  Shape shape = Shape::kCylinder;
  std::string gainAndPhaseHigh = "  6.75000E+00 -3.60000E+01 ";
  std::string volume = " 10.00 ";
};

std::string choiceField(int stored) {
  return "  " + std::to_string(stored) + " ";
}

std::string cfgText(const Cfg& c = {}) {
  return cfgLine("  1 ", "Serial Communication Port Number [ 1 / 2 ]") +
         cfgLine(" 12    0   12   90 ", "Orientation Parameters") +
         cfgLine(c.volume, "Specimen Volume") +
         cfgLine(" 10.00   10.00 ", "Calibration Standard Magnetization and Volume") +
         cfgLine(choiceField(static_cast<int>(c.holder)),
                 "Holder Type: 0-Auto  1-SemiAuto  2-Manual") +
         cfgLine(choiceField(static_cast<int>(c.shape)), "Specimen Type: 0-Cylinder  1-Cube") +
         cfgLine("  0 ", "Speed of Rotation: 0-High  1-Low") +
         cfgLine(c.gainAndPhaseHigh, "Gain and Phase for High Speed") +
         cfgLine("  7.15000E+01  7.35000E+01 ", "Gain and Phase for Low Speed") +
         cfgLine("  0.00000E+00  0.00000E+00 ", "Standard Holder Remanent Values") +
         cfgLine("  1.50000E-04 -2.00000E-05 ", "Auto Holder Remanent Values - P1") +
         cfgLine("  0.00000E+00  0.00000E+00 ", "Auto Holder Remanent Values - P2") +
         cfgLine("  0.00000E+00  0.00000E+00 ", "Auto Holder Remanent Values - P3");
}

// The screen at one moment of the run.
struct Shot {
  platform::ScreenImage cells{};
  std::string row(int n) const {
    std::string text;
    for (int c = 0; c < platform::kScreenCols; ++c) {
      text += static_cast<char>(
          cells[static_cast<std::size_t>((n - 1) * platform::kScreenCols + c)].ch);
    }
    return trimRight(text);
  }
  int color(int r, int c) const {
    return cells[static_cast<std::size_t>((r - 1) * platform::kScreenCols + c - 1)].color;
  }
  std::string dump() const {
    std::string out;
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      if (!row(r).empty()) {
        out += std::to_string(r) + ": " + row(r) + "\n";
      }
    }
    return out;
  }
};

class OrvikRun : public ::testing::Test {
 protected:
  OrvikRun() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("orvik_run_" + std::to_string(rd()));
    fs::create_directories(dir_);
    home_ = fs::current_path();
    fs::current_path(dir_);
    plat.setPeer(&peer);
    plat.whenIdle = [this](platform::TestPlatform& p) { return nextStep(p); };
  }
  ~OrvikRun() override {
    fs::current_path(home_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void writeCfg(const std::string& text) {
    std::ofstream(dir_ / "PARVX3.CFG", std::ios::binary) << text;
  }
  std::string readCfg() const {
    std::ifstream in(dir_ / "PARVX3.CFG", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The instrument answers the link check; the rest is up to each test.
  void instrumentAnswers() {
    peer.addReply("a", "Auto range");
    peer.addReply("\x10", "VX-3A v4.2");
    peer.addRawReply("\x14\x03", "");
    peer.addReply("\x1a", "Normal time");
    peer.addReply("h", "High speed");
    peer.addReply("l", "Low speed");
  }
  void manipulatorAnswers(const std::string& rest, const std::string& init) {
    peer.addReply("r", rest);
    peer.addReply("y", init);
  }

  // Keys given, one step each, whenever the program waits for the operator. The
  // screen is kept at each of these moments.
  void script(std::vector<std::vector<int>> steps) {
    steps_ = std::move(steps);
    next_ = 0;
  }
  static std::vector<int> text(const std::string& t) {
    std::vector<int> keys;
    for (char ch : t) {
      keys.push_back(ch == '\n' ? platform::kKeyEnter : static_cast<unsigned char>(ch));
    }
    return keys;
  }
  static std::vector<int> fkey(int n) { return {platform::kKeyF1 + n - 1}; }

  // The usual start: any key after the intro, "!" for the data files.
  static std::vector<std::vector<int>> startKeys() { return {text(" "), text("!\n")}; }

  // A run from the start to the main menu, the steps atMenu there, then F10 and the
  // answer to the question; the exit status (-1: the script ran out).
  int runToMenuThenQuit(std::vector<std::vector<int>> atMenu = {},
                        const std::string& answer = "Y") {
    std::vector<std::vector<int>> steps = startKeys();
    steps.insert(steps.end(), atMenu.begin(), atMenu.end());
    steps.push_back(fkey(10));
    steps.push_back(text(answer));
    script(steps);
    return run();
  }
  // The main menu as the run first showed it (after the intro and the data files).
  const Shot& menu() const { return shots.at(2); }

  // Runs ORVIK until it ends (its exit status) or the script runs out (-1).
  int run() {
    try {
      return orvik::runOrvik(plat);
    } catch (const platform::ScriptExhausted& e) {
      exhausted = e.reason;
      return -1;
    }
  }

  Shot final() const {
    Shot s;
    s.cells = plat.screen();
    return s;
  }

  platform::TestPlatform plat;
  platform::ScriptedPeer peer;
  std::vector<Shot> shots;  // the screen at each wait for the operator
  std::string exhausted;

 private:
  bool nextStep(platform::TestPlatform& p) {
    Shot s;
    s.cells = p.screen();
    shots.push_back(s);
    if (next_ >= steps_.size()) {
      return false;
    }
    for (int key : steps_[next_]) {
      p.pressKey(key);
    }
    ++next_;
    return true;
  }

  fs::path dir_;
  fs::path home_;
  std::vector<std::vector<int>> steps_;
  std::size_t next_ = 0;
};

// The row text with text put at column.
std::string at(std::string row, int column, const std::string& text) {
  row.resize(static_cast<std::size_t>(column - 1), ' ');
  return trimRight(row + text);
}
std::string helpAt30(const std::string& left, const std::string& help) {
  return at(left, 30, help);
}

TEST_F(OrvikRun, StartToExitRewritesTheParameterFile) {
  writeCfg(cfgText());
  instrumentAnswers();
  manipulatorAnswers("Ok", "Ok");
  ASSERT_EQ(runToMenuThenQuit({}, "y"), orvik::kExitNormal) << exhausted;
  ASSERT_EQ(shots.size(), 4u);

  const Shot& intro = shots[0];
  EXPECT_EQ(intro.row(1), "***  ORVIK ver. 2.1 ***");
  EXPECT_EQ(intro.color(1, 1), 14);
  EXPECT_EQ(intro.row(2), "");
  EXPECT_EQ(intro.row(3),
            "The program  ORVIK processes VX-3 / VX-3A spinner magnetometer measurement");
  EXPECT_EQ(intro.row(7), "");
  EXPECT_EQ(intro.row(14),
            "the IARM Data file [.DAT] used for OFF-LINE evaluation by VESK program.");
  EXPECT_EQ(intro.row(15),
            "In case the last measurement was not completely finished, the data are");
  EXPECT_EQ(intro.color(15, 1), 14);
  EXPECT_EQ(intro.color(14, 1), 7);
  EXPECT_EQ(intro.row(18), "Program uses Configuration file PARVX3.CFG which must be present in");
  EXPECT_EQ(intro.row(19), "the current directory.");
  EXPECT_EQ(intro.color(18, 1), 7);
  EXPECT_EQ(intro.row(22), "--> Switch ON the Spinner Magnetometer");
  EXPECT_EQ(intro.row(23), "--> Press any key to continue");
  EXPECT_EQ(intro.row(25), "");

  EXPECT_EQ(menu().row(1), at(" --> Select Function Key", 70, "High speed")) << menu().dump();
  EXPECT_EQ(menu().color(1, 79), 10);
  EXPECT_EQ(menu().row(3), helpAt30(" Current setting", "F1 - MEASURING ROUTINE"));
  EXPECT_EQ(menu().row(4),
            helpAt30(" Mode A", "F2 - Magnetizing Mode / Delete All Mag. Positions"));
  // A blank IARM6.TMP moves the direction on by one; the specimen entry starts at 1.
  EXPECT_EQ(menu().row(5), helpAt30("  2", "F3 - Magnetization Direction"));
  EXPECT_EQ(menu().row(6), helpAt30(" 10.00", "F4 - Specimen Volume"));
  EXPECT_EQ(menu().row(7), helpAt30("", "F5 - CALIBRATION ROUTINE"));
  EXPECT_EQ(menu().row(8),
            helpAt30(" 10.00  10.00", "F6 - Calibration Standard Magnetization and Volume"));
  EXPECT_EQ(menu().row(9), helpAt30(" Auto", "F7 - Holder Type [ Auto / SemiAuto / Manual ]"));
  EXPECT_EQ(menu().row(10), helpAt30(" Cylinder", "   - Specimen Type [ Cylinder / Cube ]"));
  EXPECT_EQ(menu().row(11), helpAt30(" High", "F8 - Speed of Rotation [ High / Low ]"));
  EXPECT_EQ(menu().row(12), helpAt30("", "F9 - CORRECTION FOR HOLDER"));
  EXPECT_EQ(menu().row(13), helpAt30("", "F10- Exit Program"));
  EXPECT_EQ(menu().row(15), " Calibration constants                      Holder remanent values");
  EXPECT_EQ(menu().row(16), at(" Gain   6.750 Phase  -36.00", 45, "H1  +15.00  -2.00  E-5"));
  EXPECT_EQ(menu().row(17), at("", 45, "H2   +0.00  +0.00  E-5"));
  EXPECT_EQ(menu().row(18), at("", 45, "H3   +0.00  +0.00  E-5"));
  EXPECT_EQ(menu().row(20), " *** VX-3A READY");
  EXPECT_EQ(menu().row(23), " --> Check the set parameters");
  EXPECT_EQ(menu().row(25),
            " 1 MEAS  2 MMode 3 MDir  4 SVol  5  CAL  6  Std  7 HType 8 Speed 9 CORR 10 Exit");

  const Shot& question = shots[3];
  EXPECT_EQ(question.row(23),
            at(" --> Check the set parameters", 52, "   --> Sure to close [Y/N] ?"));

  const Shot end = final();
  EXPECT_EQ(end.row(23), at("", 52, "      *** Program terminated")) << end.dump();
  EXPECT_EQ(end.color(23, 60), 15);
  EXPECT_EQ(end.row(25), "");

  // Speed after the manipulator; Esc before and after the question.
  const std::vector<std::string>& cmds = peer.commands();
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds[cmds.size() - 3], "h");
  EXPECT_EQ(cmds[cmds.size() - 2], "\x1b");
  EXPECT_EQ(cmds.back(), "\x1b");
  EXPECT_EQ(peer.timesSent("r"), 1);
  EXPECT_EQ(peer.timesSent("y"), 1);

  EXPECT_EQ(readCfg(), cfgText());
}

TEST_F(OrvikRun, DamagedParameterFileEndsWithoutWritingIt) {
  std::string damaged = cfgText();
  damaged.resize(damaged.size() / 2);  // ends in line 7
  writeCfg(damaged);
  instrumentAnswers();
  script({text(" ")});

  ASSERT_EQ(run(), orvik::kExitFailure) << exhausted;
  const Shot end = final();
  EXPECT_EQ(end.row(1), "### Parameter Configuration File  PARVX3.CFG is missing or damaged")
      << end.dump();
  // The line the reading stopped at: the file ends before the numbers of line 8.
  EXPECT_EQ(end.row(2), "### PARVX3.CFG line 8: the file ends early");
  EXPECT_EQ(end.row(3), "");
  EXPECT_EQ(end.row(4), "--> Copy the file to current directory.");
  EXPECT_EQ(end.row(23), at("", 52, "      *** Program terminated"));
  EXPECT_EQ(readCfg(), damaged);
  EXPECT_TRUE(peer.commands().empty());
  EXPECT_FALSE(plat.serialOpen());
}

TEST_F(OrvikRun, MissingParameterFileIsNotCreated) {
  instrumentAnswers();
  script({text(" ")});

  ASSERT_EQ(run(), orvik::kExitFailure) << exhausted;
  EXPECT_EQ(final().row(1), "### Parameter Configuration File  PARVX3.CFG is missing or damaged");
  EXPECT_FALSE(fs::exists("PARVX3.CFG"));
}

TEST_F(OrvikRun, SilentInstrumentGivesTheReducedMenu) {
  writeCfg(cfgText());
  // F1 at the menu: inactive without the link.
  ASSERT_EQ(runToMenuThenQuit({fkey(1)}), orvik::kExitNormal) << exhausted;
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(menu().row(4), helpAt30("  1", "F2 - Serial Communication Port Number [ 1 / 2 ]"))
      << menu().dump();
  EXPECT_EQ(menu().row(20), " ### RS-232 Communication Error");
  EXPECT_EQ(menu().row(21), " *** Current communication port : COM1");
  EXPECT_EQ(menu().row(22), " --> Check the serial cable connection and switch ON the VX-3");
  EXPECT_EQ(menu().row(23), " --> Press F2 Key to check again");
  EXPECT_EQ(menu().row(25),
            " 1       2 Com   3       4       5       6       7       8       9      10 Exit");
  // F1 did nothing: the same screen waits for the next key.
  EXPECT_EQ(shots[3].dump(), menu().dump());
  // Only the link check's "a" went out: no manipulator, no speed, no Esc at exit.
  EXPECT_EQ(peer.sent(), "a");
  EXPECT_EQ(readCfg(), cfgText());
}

TEST_F(OrvikRun, FailedManipulatorSetsSemiAutoForTheRun) {
  writeCfg(cfgText());
  instrumentAnswers();
  manipulatorAnswers("What?", "Ok");
  ASSERT_EQ(runToMenuThenQuit(), orvik::kExitNormal) << exhausted;
  EXPECT_EQ(menu().row(1), at(" --> Select Function Key", 75, "What?")) << menu().dump();
  EXPECT_EQ(menu().row(9), helpAt30(" SemiAuto", "F7 - Holder Type [ Auto / SemiAuto / Manual ]"));
  EXPECT_EQ(menu().row(20), " ### Automatic Manipulator Failed");
  EXPECT_EQ(menu().row(21), " *** Semi-Automatic Holder is set");
  EXPECT_EQ(peer.timesSent("h"), 0);
  EXPECT_EQ(readCfg(), cfgText({.holder = Holder::kSemiAuto}));
}

TEST_F(OrvikRun, SemiAutoHolderSkipsTheManipulatorAndShowsTheCubeHint) {
  const std::string cfg = cfgText({.holder = Holder::kSemiAuto, .shape = Shape::kCube});
  writeCfg(cfg);
  instrumentAnswers();
  ASSERT_EQ(runToMenuThenQuit(), orvik::kExitNormal) << exhausted;
  EXPECT_EQ(menu().row(9), helpAt30(" SemiAuto", "F7 - Holder Type [ Auto / SemiAuto / Manual ]"))
      << menu().dump();
  EXPECT_EQ(menu().row(10), helpAt30(" Cube", "   - Specimen Type [ Cylinder / Cube ]"));
  EXPECT_EQ(menu().row(20), " *** VX-3 READY");
  EXPECT_EQ(menu().row(21),
            " *** Position of the CUBIC Specimen in the Holder - Arrow Left and Up");
  EXPECT_EQ(menu().row(23), " --> Check the set parameters");
  // The SemiAuto holder of the file counts as ready: the speed goes out.
  EXPECT_EQ(peer.timesSent("r") + peer.timesSent("y"), 0);
  EXPECT_EQ(peer.timesSent("h"), 1);
  EXPECT_EQ(menu().row(1), at(" --> Select Function Key", 70, "High speed"));
  EXPECT_EQ(readCfg(), cfg);
}

TEST_F(OrvikRun, ManualHolderSkipsTheManipulator) {
  // A cube on the manual holder has no specimen row and no hint.
  writeCfg(cfgText({.holder = Holder::kManual, .shape = Shape::kCube}));
  // A garbled speed reply stays in the status field.
  peer.addReply("h", "High\nspeed");
  instrumentAnswers();
  ASSERT_EQ(runToMenuThenQuit(), orvik::kExitNormal) << exhausted;
  EXPECT_EQ(menu().row(9), helpAt30(" Manual", "F7 - Holder Type [ Auto / SemiAuto / Manual ]"))
      << menu().dump();
  EXPECT_EQ(menu().row(10), helpAt30(" High", "F8 - Speed of Rotation [ High / Low ]"));
  EXPECT_EQ(menu().row(16), at(" Gain   6.750 Phase  -36.00", 45, "H0   +0.00  +0.00  E-5"));
  EXPECT_EQ(menu().row(17), "");
  EXPECT_EQ(menu().row(1), at(" --> Select Function Key", 70, "High speed"));
  EXPECT_EQ(menu().row(2), "");
  EXPECT_EQ(menu().row(20), " *** VX-3 READY");
  EXPECT_EQ(menu().row(21), "");
  EXPECT_EQ(peer.timesSent("r") + peer.timesSent("y"), 0);
  EXPECT_EQ(peer.timesSent("h"), 1);
}

// Every holder with every specimen shape: the rows of the menu that show them, the
// manipulator asked only for the automatic holder, the cube's hint only where the
// holder takes the specimen's position from the operator's hands.
TEST_F(OrvikRun, HolderAndShapeDecideTheMenuAndTheManipulator) {
  struct Case {
    Holder holder;
    Shape shape;
    const char* holderRow;
    const char* shapeRow;
    const char* ready;
    bool cubeHint;
    bool manipulator;
  };
  const std::string holderHelp = "F7 - Holder Type [ Auto / SemiAuto / Manual ]";
  const std::string shapeHelp = "   - Specimen Type [ Cylinder / Cube ]";
  const std::string speedRow = helpAt30(" High", "F8 - Speed of Rotation [ High / Low ]");
  const Case cases[] = {
      {Holder::kAuto, Shape::kCylinder, " Auto", " Cylinder", " *** VX-3A READY", false, true},
      {Holder::kAuto, Shape::kCube, " Auto", " Cube", " *** VX-3A READY", true, true},
      {Holder::kSemiAuto, Shape::kCylinder, " SemiAuto", " Cylinder", " *** VX-3 READY", false,
       false},
      {Holder::kSemiAuto, Shape::kCube, " SemiAuto", " Cube", " *** VX-3 READY", true, false},
      // The manual holder has no specimen row: the speed moves up into it.
      {Holder::kManual, Shape::kCylinder, " Manual", nullptr, " *** VX-3 READY", false, false},
      {Holder::kManual, Shape::kCube, " Manual", nullptr, " *** VX-3 READY", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.holderRow) + (c.shape == Shape::kCube ? " cube" : " cylinder"));
    const std::string cfg = cfgText({.holder = c.holder, .shape = c.shape});
    writeCfg(cfg);
    peer = platform::ScriptedPeer{};
    instrumentAnswers();
    manipulatorAnswers("Ok", "Ok");
    shots.clear();
    ASSERT_EQ(runToMenuThenQuit(), orvik::kExitNormal) << exhausted;
    EXPECT_EQ(menu().row(9), helpAt30(c.holderRow, holderHelp)) << menu().dump();
    EXPECT_EQ(menu().row(10), c.shapeRow != nullptr ? helpAt30(c.shapeRow, shapeHelp) : speedRow);
    EXPECT_EQ(menu().row(20), c.ready);
    EXPECT_EQ(
        menu().row(21),
        c.cubeHint ? " *** Position of the CUBIC Specimen in the Holder - Arrow Left and Up" : "");
    EXPECT_EQ(peer.timesSent("r"), c.manipulator ? 1 : 0);
    EXPECT_EQ(peer.timesSent("y"), c.manipulator ? 1 : 0);
    EXPECT_EQ(peer.timesSent("h"), 1);
    EXPECT_EQ(readCfg(), cfg);
  }
}

TEST_F(OrvikRun, VolumeOutOfRangeIsAskedBeforeTheMenu) {
  writeCfg(cfgText({.holder = Holder::kManual, .volume = "  0.00 "}));
  instrumentAnswers();
  ASSERT_EQ(runToMenuThenQuit({text("7.5\n")}), orvik::kExitNormal) << exhausted;
  ASSERT_EQ(shots.size(), 5u);
  const Shot& question = shots[2];
  EXPECT_EQ(question.row(20), " Enter specimen volume [ccm] ?") << question.dump();
  EXPECT_EQ(question.row(25), "");
  const Shot& menuAfter = shots[3];
  EXPECT_EQ(menuAfter.row(6), helpAt30("  7.50", "F4 - Specimen Volume")) << menuAfter.dump();
  EXPECT_EQ(menuAfter.row(20), " *** VX-3 READY");
  EXPECT_NE(readCfg().find("  7.50 "), std::string::npos);
}

TEST_F(OrvikRun, UncalibratedGainAsksForCalibration) {
  writeCfg(cfgText({.holder = Holder::kManual, .gainAndPhaseHigh = "  1.00000E+00 -3.60000E+01 "}));
  instrumentAnswers();
  ASSERT_EQ(runToMenuThenQuit(), orvik::kExitNormal) << exhausted;
  EXPECT_EQ(menu().row(23), " --> Execute Calibration") << menu().dump();
  EXPECT_EQ(menu().row(25).substr(0, 8), " 1      ");
  EXPECT_EQ(menu().row(25).substr(64, 8), " 9      ");
}

// A parameter file whose values the reading repairs starts the program: each
// value is taken as the panel and the main loop take it, and the file written at
// the end holds the repaired value.
struct RepairCase {
  const char* name;
  int line;                          // 1..13, or 14 for a line added after the last
  const char* numbers;               // what the line holds before its comment
  std::vector<std::string> answers;  // to the questions before the menu
  int menuRow;
  const char* menuText;
  const char* written;  // the start of that line in the file written at the end
};

class RepairedParameterFile : public OrvikRun, public ::testing::WithParamInterface<RepairCase> {};

// The position of line n (1..13) in a file of CR LF lines.
std::size_t lineStart(const std::string& text, int n) {
  std::size_t start = 0;
  for (int k = 1; k < n; ++k) {
    start = text.find("\r\n", start) + 2;
  }
  return start;
}

TEST_P(RepairedParameterFile, Starts) {
  const RepairCase& c = GetParam();
  std::string cfg = cfgText({.holder = Holder::kSemiAuto});
  if (c.line == 14) {
    cfg += std::string(c.numbers) + "\r\n";
  } else {
    std::string numbers = c.numbers;
    numbers.resize(29, ' ');
    cfg.replace(lineStart(cfg, c.line), 29, numbers);
  }
  writeCfg(cfg);
  instrumentAnswers();
  std::vector<std::vector<int>> answers;
  for (const std::string& answer : c.answers) {
    answers.push_back(text(answer));
  }
  ASSERT_EQ(runToMenuThenQuit(answers), orvik::kExitNormal) << exhausted;
  ASSERT_EQ(shots.size(), 4u + c.answers.size());
  const Shot& shown = shots[2 + c.answers.size()];
  EXPECT_EQ(shown.row(c.menuRow).substr(0, std::string(c.menuText).size()), c.menuText)
      << shown.dump();
  const std::string written = readCfg();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 13);
  if (c.line <= 13) {
    EXPECT_EQ(written.substr(lineStart(written, c.line), std::string(c.written).size()), c.written);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OrvikRun, RepairedParameterFile,
    ::testing::Values(
        RepairCase{"specimen_type_5", 6, "  5 ", {}, 10, " Cylinder", "  0 "},
        RepairCase{"speed_5", 7, "  5 ", {}, 11, " High", "  0 "},
        RepairCase{"holder_type_half", 5, "  0.5 ", {}, 9, " Manual", "  2 "},
        RepairCase{"holder_type_one_and_a_half", 5, "  1.5 ", {}, 9, " Manual", "  2 "},
        RepairCase{"gain_0",
                   8,
                   "  0.00000E+00 -3.60000E+01 ",
                   {},
                   23,
                   " --> Execute Calibration",
                   "  1.00000E+00 -3.60000E+01 "},
        RepairCase{"negative_gain",
                   8,
                   " -6.75000E+00 -3.60000E+01 ",
                   {},
                   23,
                   " --> Execute Calibration",
                   "  1.00000E+00 -3.60000E+01 "},
        RepairCase{"standard_volume_0",
                   4,
                   " 10.00    0.00 ",
                   {"10\n", "12.5\n"},
                   8,
                   " 10.00  12.50",
                   " 10.00   12.50 "},
        RepairCase{"a_fourteenth_line", 14, "  1 stray", {}, 20, " *** VX-3 READY", ""}),
    [](const ::testing::TestParamInfo<RepairCase>& p) { return p.param.name; });

TEST_F(OrvikRun, ExitAnsweredNoRedrawsThePanel) {
  writeCfg(cfgText());
  instrumentAnswers();
  manipulatorAnswers("Ok", "Ok");
  // F10, then neither Y nor N: asked again, Esc sent again; then N.
  ASSERT_EQ(runToMenuThenQuit({fkey(10), text("x"), text("n")}), orvik::kExitNormal) << exhausted;
  ASSERT_EQ(shots.size(), 7u);
  // After "N" the main loop starts over: the manipulator is checked again.
  EXPECT_EQ(shots[5].row(20), " *** VX-3A READY") << shots[5].dump();
  EXPECT_EQ(peer.timesSent("r"), 2);
  EXPECT_EQ(peer.timesSent("\x1b"), 4);
}

TEST_F(OrvikRun, ExitWithUnsavedDataAsksAgain) {
  writeCfg(cfgText());
  orvik::Orvik o;
  orvik::setUpOrvik(o, &plat);
  o.run.allDirectionsDone = true;
  script({text("y"), text("x"), text("n"), text("Y"), text("Y")});
  try {
    orvik::exitHandler(o);
    ASSERT_EQ(o.run.restartRequest, 1);
    ASSERT_FALSE(o.programEnded);
    o.run.restartRequest = 0;
    orvik::exitHandler(o);
  } catch (const platform::ScriptExhausted& e) {
    FAIL() << e.reason;
  }
  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(shots[0].row(23), at("", 52, "   --> Sure to close [Y/N] ?")) << shots[0].dump();
  const std::string again = at("", 36, "--> Data are not saved, close anyway [Y/N] ?");
  EXPECT_EQ(shots[1].row(23), again) << shots[1].dump();
  EXPECT_EQ(shots[2].row(23), again);
  // A beep with each question, and the tone of the end.
  EXPECT_EQ(plat.bellCount(), 6);
  // "N" to the second question left the panel; "Y" to both ends the program.
  EXPECT_EQ(shots[3].row(3), helpAt30(" Current setting", "F1 - MEASURING ROUTINE"));
  EXPECT_TRUE(o.programEnded);
  EXPECT_EQ(trimRight(console::rowText(o.con, 23)), at("", 52, "      *** Program terminated"));
  EXPECT_EQ(readCfg(), config::parameterFileText(o.params));
}

TEST_F(OrvikRun, KeyPressedWhileTheProgramEndsRunsNoHandler) {
  writeCfg(cfgText());
  orvik::Orvik o;
  orvik::setUpOrvik(o, &plat);
  int runs = 0;
  console::bindKey(o.con, 5, [&runs] { ++runs; });
  console::enableKey(o.con, 5);
  plat.pressKeyAt(plat.now() + 0.2, platform::kKeyF1 + 4);  // during the tone
  try {
    orvik::terminateProgram(o);
  } catch (const platform::ScriptExhausted& e) {
    FAIL() << e.reason;
  }
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(o.programEnded);
  EXPECT_EQ(readCfg(), config::parameterFileText(o.params));
}

TEST_F(OrvikRun, IllegalOrientationEndsAndStoresTheAcceptedOne) {
  std::string cfg = cfgText();
  const std::string legal = cfgLine(" 12    0   12   90 ", "Orientation Parameters");
  cfg.replace(cfg.find(legal), legal.size(),
              cfgLine(" 12   45   12   90 ", "Orientation Parameters"));
  writeCfg(cfg);
  instrumentAnswers();
  manipulatorAnswers("Ok", "Ok");
  script(startKeys());

  ASSERT_EQ(run(), orvik::kExitFailure) << exhausted;
  const Shot end = final();
  EXPECT_EQ(end.row(20), "### Illegal orientation parameters.") << end.dump();
  EXPECT_EQ(end.color(20, 1), 15);
  EXPECT_EQ(end.row(21), "--> Run TALVO program to change it or copy the proper PARVX3.CFG file.");
  std::string expected = cfgText();
  expected.replace(expected.find(legal), legal.size(),
                   cfgLine("  0    0    0    0 ", "Orientation Parameters"));
  EXPECT_EQ(readCfg(), expected);
}

TEST_F(OrvikRun, SimulatedVx3AIsReady) {
  sim::SimConfig config;
  config.timeScale = 1;  // the instrument's own movement times
  testing_support::SimPeer instrument(config);
  plat.setPeer(&instrument);
  writeCfg(cfgText());
  ASSERT_EQ(runToMenuThenQuit(), orvik::kExitNormal) << exhausted;
  EXPECT_EQ(menu().row(20), " *** VX-3A READY") << menu().dump();
  EXPECT_EQ(menu().row(1), at(" --> Select Function Key", 70, "High speed"));
  EXPECT_EQ(menu().row(25),
            " 1 MEAS  2 MMode 3 MDir  4 SVol  5  CAL  6  Std  7 HType 8 Speed 9 CORR 10 Exit");
  EXPECT_EQ(readCfg(), cfgText());
}

TEST_F(OrvikRun, SimulatedVx3FailsTheManipulatorCheck) {
  sim::SimConfig config;
  config.model = sim::Model::Vx3;
  testing_support::SimPeer instrument(config);
  plat.setPeer(&instrument);
  writeCfg(cfgText());
  ASSERT_EQ(runToMenuThenQuit(), orvik::kExitNormal) << exhausted;
  EXPECT_EQ(menu().row(20), " ### Automatic Manipulator Failed") << menu().dump();
  EXPECT_EQ(menu().row(21), " *** Semi-Automatic Holder is set");
  EXPECT_EQ(menu().row(9).substr(0, 9), " SemiAuto");
  EXPECT_EQ(readCfg(), cfgText({.holder = Holder::kSemiAuto}));
}

}  // namespace

namespace {

// Every question of the menus, opened by its key with a letter typed while nothing
// was asked before it: the letter goes with a beep and answers nothing; the
// question waits for a key typed for it.
TEST_F(OrvikRun, QuestionsAreAnsweredOnlyByKeysTypedForThem) {
  struct Case {
    const char* what;
    bool linkUp;
    bool specimenInTable;
    std::vector<std::vector<int>> before;  // steps from the main menu
    std::vector<int> opening;
    const char* question;                 // as the screen shows it, without end blanks
    std::vector<std::vector<int>> after;  // the answer and the way out
  };
  const std::vector<int> f10 = fkey(10);
  const Case cases[] = {
      {"exit", true, false, {}, f10, "--> Sure to close [Y/N] ?", {text("y")}},
      {"speed",
       true,
       false,
       {},
       fkey(8),
       " --> Change the speed [Y/N] ?",
       {text("n"), f10, text("y")}},
      {"cubic specimen",
       true,
       false,
       {fkey(7)},
       fkey(8),
       " --> Do you really measure CUBIC specimen [Y/N] ?",
       {text("n"), f10, text("y")}},
      // F2 offers the deletion once a specimen was entered: a step opened and killed.
      {"delete all positions",
       true,
       true,
       {fkey(1), text("\n"), f10, text("y")},
       fkey(2),
       " --> Sure to delete all positions [Y/N] ?",
       {text("n"), f10, text("y")}},
      {"port",
       false,
       false,
       {},
       fkey(2),
       " --> Change to COM2 [Y/N] ?",
       {text("n"), f10, text("y")}},
      // The specimen entry: its name entry is the first question, "Any changes"
      // the last; the step is then killed.
      {"specimen entry",
       true,
       false,
       {},
       fkey(1),
       "Specimen name (max.10 chars) :",
       {text("s1\n"), text("10\n"), text("20\n"), text("\n"), text("n"), f10, text("y"), f10,
        text("y")}},
      {"kill the step",
       true,
       true,
       {fkey(1), text("\n")},
       f10,
       "--> Confirm Kill [Y/N] ?",
       {text("n"), f10, text("y"), f10, text("y")}},
  };
  // One run of the case: the screens at every wait for the operator.
  auto runCase = [&](const Case& c, int letter, bool sameBurst, std::size_t* opened) {
    writeCfg(cfgText({.holder = Holder::kManual}));
    fs::remove("IARM6.TMP");
    if (c.specimenInTable) {
      orvik::IarmTable table;
      table.specimenName = "SPEC01";
      table.directField = 50;
      table.alternatingField = 100;
      table.rows[0] = {1e-3f, 2e-3f, 3e-3f, 3.74e-3f, 63, 53};
      std::ofstream("IARM6.TMP", std::ios::binary) << orvik::iarmTempText(table, 1);
    }
    peer = platform::ScriptedPeer{};
    if (c.linkUp) {
      instrumentAnswers();
      peer.addReply("\x1b", "Ok");
      peer.addReply("i", "Ok");
      peer.addReply("o", "Ok");
    }
    shots.clear();
    auto steps = startKeys();
    for (const auto& s : c.before) {
      steps.push_back(s);
    }
    // The letter typed while nothing is asked: at a wait of its own, or just before
    // the key that opens the question.
    std::vector<int> opening = c.opening;
    if (letter != 0 && sameBurst) {
      opening.insert(opening.begin(), letter);
    } else if (letter != 0) {
      steps.push_back({letter});
    }
    *opened = steps.size();
    steps.push_back(opening);
    for (const auto& s : c.after) {
      steps.push_back(s);
    }
    script(steps);
    std::vector<std::string> screens;
    EXPECT_EQ(run(), orvik::kExitNormal) << exhausted;
    EXPECT_EQ(shots.size(), steps.size()) << "a step was not used";
    for (const Shot& shot : shots) {
      screens.push_back(shot.dump());
    }
    return screens;
  };
  for (const Case& c : cases) {
    std::size_t opened = 0;
    const std::vector<std::string> plain = runCase(c, 0, false, &opened);
    ASSERT_GT(plain.size(), opened + 1) << c.what;
    // The wait after the opening key is the question's.
    EXPECT_NE(plain[opened + 1].find(c.question), std::string::npos) << plain[opened + 1];
    for (const bool sameBurst : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (sameBurst ? ", letter and key typed at once" : ""));
      const int bellsBefore = plat.bellCount();
      const std::vector<std::string> typed = runCase(c, 'y', sameBurst, &opened);
      // From the question on, every screen is the one of the run without the letter:
      // the letter answered nothing.
      const std::size_t shift = sameBurst ? 0 : 1;
      EXPECT_EQ(typed.size(), plain.size() + shift);
      if (typed.size() != plain.size() + shift) {
        continue;
      }
      for (std::size_t i = opened + 1; i < typed.size(); ++i) {
        EXPECT_EQ(typed[i], plain[i - shift]) << "wait " << i;
      }
      EXPECT_GT(plat.bellCount(), bellsBefore);
    }
  }
}

}  // namespace

namespace {

// Names in the run's directory, sorted.
std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::current_path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Whatever stands in the place of PARVX3.CFG, a start that cannot read it ends
// at once with the message, a failure status and the directory as it was: no
// IARM6.TMP is made before the parameter file is found good.
TEST_F(OrvikRun, AStartWithoutAParameterFileCreatesNothing) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", "PARVX3.CFG"); }},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("PARVX3.CFG", 0600), 0); }},
      {"a directory", [] { fs::create_directory("PARVX3.CFG"); }},
      {"far too long",
       [] { std::ofstream("PARVX3.CFG", std::ios::binary) << std::string(1 << 20, ' '); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : entries()) {
      fs::remove_all(name);
    }
    c.make();
    const std::vector<std::string> before = entries();
    platform::TestPlatform p;
    platform::ScriptedPeer silent;
    p.setPeer(&silent);
    p.whenIdle = [](platform::TestPlatform& t) {
      t.pressKey(' ');
      return true;
    };
    EXPECT_EQ(orvik::runOrvik(p), orvik::kExitFailure);
    Shot end;
    end.cells = p.screen();
    EXPECT_EQ(end.row(1), "### Parameter Configuration File  PARVX3.CFG is missing or damaged")
        << end.dump();
    EXPECT_EQ(end.row(3), "--> Copy the file to current directory.");
    EXPECT_EQ(entries(), before);
    EXPECT_FALSE(p.serialOpen());
  }
}

// A run killed between the temporary file of a replacement and its rename left
// PARVX3.CFG.XXXXXX or IARM6.TMP.XXXXXX behind: the next start removes those,
// and only those.
TEST_F(OrvikRun, StartRemovesTheLeftoversOfAnInterruptedReplacement) {
  writeCfg(cfgText());
  const std::vector<std::string> leftovers = {"PARVX3.CFG.a1B2c3", "IARM6.TMP.Zz9y8X"};
  const std::vector<std::string> kept = {"PARVX3.CFG.BAK", "IARM6.TMP.seven77", "IARM6.TMP.ab-cd_",
                                         "XPARVX3.CFG.a1B2c3"};
  for (const std::string& name : leftovers) {
    std::ofstream(name) << "half";
  }
  for (const std::string& name : kept) {
    std::ofstream(name) << "other";
  }
  fs::create_directory("IARM6.TMP.dir123");
  instrumentAnswers();
  manipulatorAnswers("Ok", "Ok");
  ASSERT_EQ(runToMenuThenQuit({}, "y"), orvik::kExitNormal) << exhausted;
  for (const std::string& name : leftovers) {
    EXPECT_FALSE(fs::exists(name)) << name;
  }
  for (const std::string& name : kept) {
    EXPECT_TRUE(fs::exists(name)) << name;
  }
  EXPECT_TRUE(fs::is_directory("IARM6.TMP.dir123"));
  EXPECT_EQ(readCfg(), cfgText());
}

// F10 Y when PARVX3.CFG cannot be written (a full disk, here a limit on the file
// size that the 988 bytes exceed): the reason is on the screen and the program
// ends with a failure status; the file keeps its former content.
TEST_F(OrvikRun, AnExitThatCannotWriteTheParameterFileFails) {
  writeCfg(cfgText());
  instrumentAnswers();
  manipulatorAnswers("Ok", "Ok");
  // The blank IARM6.TMP of the start is refused as well: a key after its message.
  script({text(" "), text(" "), text("!\n"), fkey(10), text("y")});
  int status = 0;
  {
    testing_support::FileSizeLimit limit(100);
    status = run();
  }
  const Shot end = final();
  ASSERT_EQ(status, orvik::kExitFailure) << exhausted << end.dump();
  bool told = false;
  for (int r = 1; r <= 24; ++r) {
    told = told || end.row(r).find("### Parameter file PARVX3.CFG not written") == 0;
  }
  EXPECT_TRUE(told) << end.dump();
  EXPECT_EQ(end.row(23).substr(51), "      *** Program terminated") << end.dump();
  EXPECT_EQ(readCfg(), cfgText());
}
