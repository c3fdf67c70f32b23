// Whole mode C specimens measured by ORVIK on the test backend with the simulated
// instrument, a run ended without warning at a chosen moment (the files stay as
// that moment left them, as after a kill) and the specimen finished in a second
// run. The files of the series must then be those of a run that was never
// interrupted, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/main_loop.h"
#include "orvik/orvik.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "sim/control.h"
#include "sim/sim_config.h"
#include "tests/support/sim_peer.h"

namespace {

namespace fs = std::filesystem;

std::string cfgLine(const std::string& numbers, const std::string& comment) {
  std::string line = numbers;
  line.resize(29, ' ');
  std::string text = comment;
  text.resize(45, ' ');
  return line + text + "\r\n";
}

// A calibrated VX-3A with the automatic holder, no holder remanence.
std::string parameterFile() {
  return cfgLine("  1 ", "Serial Communication Port Number [ 1 / 2 ]") +
         cfgLine(" 12    0   12   90 ", "Orientation Parameters") +
         cfgLine(" 10.00 ", "Specimen Volume") +
         cfgLine(" 10.00   10.00 ", "Calibration Standard Magnetization and Volume") +
         cfgLine("  0 ", "Holder Type: 0-Auto  1-SemiAuto  2-Manual") +
         cfgLine("  0 ", "Specimen Type: 0-Cylinder  1-Cube") +
         cfgLine("  0 ", "Speed of Rotation: 0-High  1-Low") +
         cfgLine("  6.75000E+00 -3.60000E+01 ", "Gain and Phase for High Speed") +
         cfgLine("  7.15000E+01  7.35000E+01 ", "Gain and Phase for Low Speed") +
         cfgLine("  0.00000E+00  0.00000E+00 ", "Standard Holder Remanent Values") +
         cfgLine("  0.00000E+00  0.00000E+00 ", "Auto Holder Remanent Values - P1") +
         cfgLine("  0.00000E+00  0.00000E+00 ", "Auto Holder Remanent Values - P2") +
         cfgLine("  0.00000E+00  0.00000E+00 ", "Auto Holder Remanent Values - P3");
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int linesOf(const std::string& text) {
  int n = 0;
  for (char c : text) {
    n += c == '\n' ? 1 : 0;
  }
  return n;
}

// The screen as the operator sees it when the program waits for a key.
struct Screen {
  std::vector<std::string> rows;  // rows[1] .. rows[25]
  std::string question;           // the row of the cursor
  std::string all;
  bool has(const std::string& text) const { return all.find(text) != std::string::npos; }
  bool asks(const std::string& text) const { return question.find(text) != std::string::npos; }
  std::string dump() const {
    std::string out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      out += std::to_string(r) + ": " + rows[r] + "\n";
    }
    return out;
  }
};

const std::regex kDirectionPrompt(R"(Current Magnetization Direction : *(\d+) \?)");

// The operator at the keys: measures the specimens named in turn in mode C,
// saves each to .DAT and ends the program. stopAt tells the moment at which the
// run is to end unannounced.
class Operator {
 public:
  Operator(fs::path dir, std::vector<std::string> names) : dir_(std::move(dir)), names_(names) {}

  std::function<bool(const Screen&)> stopAt;
  bool stopped = false;
  std::string lastScreen;

  bool act(platform::TestPlatform& p, sim::Instrument& instrument) {
    Screen s;
    s.rows.resize(platform::kScreenRows + 1);
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      s.rows[static_cast<std::size_t>(r)] = p.screenRow(r);
      s.all += s.rows[static_cast<std::size_t>(r)] + "\n";
    }
    // A question printed as a whole line leaves the cursor on the row below it.
    const int cursor = std::clamp(p.shownCursorRow(), 1, platform::kScreenRows);
    s.question = s.rows[static_cast<std::size_t>(cursor)];
    if (cursor > 1 && s.question.find_first_not_of(' ') == std::string::npos) {
      s.question = s.rows[static_cast<std::size_t>(cursor - 1)];
    }
    lastScreen = s.dump();
    if (stopAt && stopAt(s)) {
      stopped = true;
      return false;
    }
    const std::string& label = s.rows[25];
    const bool measuring = s.has("M(x)       M(y)       M(z)");
    std::smatch m;
    if (s.asks("--> Press any key to continue")) {
      p.typeText(" ");
    } else if (s.asks("--> Enter Path of the Data file")) {
      p.pressKey(platform::kKeyEnter);
    } else if (s.asks("--> Enter name of data output file (max.8 chars) ?")) {
      p.typeText("KILLS\r");
    } else if (s.asks("--> Append to File :")) {
      p.typeText("y");
    } else if (s.asks("--> Save IARM data or Continue with measurement [S/C] ?")) {
      p.typeText("s");
    } else if (s.asks("Specimen name (max.10 chars) :")) {
      const int done = linesOf(readFile(dir_ / "KILLS.DAT"));
      p.typeText(names_[static_cast<std::size_t>(done)] + "\r");
    } else if (s.asks("Alternating Field  (0...500 mT)")) {
      p.typeText("300\r");
    } else if (s.asks("Direct Field       (1...50 000 uT)")) {
      p.typeText("40\r");
    } else if (std::regex_search(s.question, m, kDirectionPrompt)) {
      const int step = std::stoi(m[1].str());
      const std::string command = step % 2 == 1 ? "magnetize " + std::to_string((step + 1) / 2)
                                                : "magnetize " + std::to_string(step / 2) + " anti";
      EXPECT_EQ(sim::runControl(instrument, command).text.substr(0, 2), "ok");
      p.pressKey(platform::kKeyEnter);
    } else if (s.asks("Any changes [Y/N or <CR>] ?")) {
      p.typeText("n");
    } else if (s.asks("--> Sure to close [Y/N] ?")) {
      p.typeText("y");
    } else if (measuring && label.substr(56, 7) == " 8 Save") {
      p.pressF(8);
    } else if (measuring && label.starts_with(" 1 Start")) {
      p.pressF(1);
    } else if (label.starts_with(" 1 MEAS ")) {
      const int done = linesOf(readFile(dir_ / "KILLS.DAT"));
      if (!s.rows[4].starts_with(" Mode C ")) {
        p.pressF(2);
      } else if (done < static_cast<int>(names_.size())) {
        p.pressF(1);
      } else {
        p.pressF(10);
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  fs::path dir_;
  std::vector<std::string> names_;
};

class RestartAfterKill : public ::testing::Test {
 protected:
  RestartAfterKill() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("orvik_kill_" + std::to_string(rd()));
    fs::create_directories(root_);
    home_ = fs::current_path();
  }
  ~RestartAfterKill() override {
    fs::current_path(home_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path series(const std::string& name) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    std::ofstream(dir / "PARVX3.CFG", std::ios::binary) << parameterFile();
    return dir;
  }

  // One run of ORVIK in dir; its exit status, or -1 when it was stopped.
  int runOnce(const fs::path& dir, Operator& op) {
    fs::current_path(dir);
    sim::SimConfig config;
    config.followDemo = false;
    testing_support::SimPeer instrument(config);
    platform::TestPlatform plat;
    plat.setPeer(&instrument);
    plat.whenIdle = [&](platform::TestPlatform& p) { return op.act(p, instrument.instrument); };
    int status = -1;
    try {
      status = orvik::runOrvik(plat);
    } catch (const platform::ScriptExhausted& e) {
      exhausted = e.reason;
    }
    fs::current_path(home_);
    return status;
  }

  // The series measured without a stop: the files every other run must give.
  void reference(const std::vector<std::string>& names) {
    const fs::path dir = series("reference");
    Operator op(dir, names);
    ASSERT_EQ(runOnce(dir, op), orvik::kExitNormal) << exhausted << "\n" << op.lastScreen;
    for (const char* f : {"KILLS.VX3", "KILLS.TXT", "KILLS.DAT"}) {
      want.push_back(readFile(dir / f));
    }
    ASSERT_EQ(linesOf(want[2]), static_cast<int>(names.size()));
  }

  // The series stopped where stopAt says, then finished by a second run.
  void stoppedAndFinished(const std::vector<std::string>& names,
                          std::function<bool(const Screen&)> stopAt) {
    const fs::path dir = series("stopped");
    Operator first(dir, names);
    first.stopAt = std::move(stopAt);
    ASSERT_EQ(runOnce(dir, first), -1) << "the run was not stopped\n" << first.lastScreen;
    ASSERT_TRUE(first.stopped) << exhausted << "\n" << first.lastScreen;
    Operator second(dir, names);
    ASSERT_EQ(runOnce(dir, second), orvik::kExitNormal) << exhausted << "\n" << second.lastScreen;
    const char* files[] = {"KILLS.VX3", "KILLS.TXT", "KILLS.DAT"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(readFile(dir / files[i]), want[i]) << files[i];
    }
  }

  std::vector<std::string> want;
  std::string exhausted;

 private:
  fs::path root_;
  fs::path home_;
};

// The records in the files: name and step label of each.
std::vector<std::string> recordLabels(const std::string& vx3) {
  std::vector<std::string> labels;
  for (std::size_t at = 0; at + 82 <= vx3.size(); at += 82) {
    labels.push_back(vx3.substr(at, 18));
  }
  return labels;
}

TEST_F(RestartAfterKill, TheUninterruptedSeriesHoldsEachStepOnce) {
  reference({"SPEC1", "SPEC2"});
  const std::vector<std::string> labels = recordLabels(want[0]);
  ASSERT_EQ(labels.size(), 12u);
  EXPECT_EQ(labels[0], "SPEC1     C 1     ");
  EXPECT_EQ(labels[5], "SPEC1     C 6     ");
  EXPECT_EQ(labels[11], "SPEC2     C 6     ");
}

// The last step saved, the run ended at the question whether the specimen goes to
// .DAT: the next start asks it again instead of offering the last direction anew.
TEST_F(RestartAfterKill, EndedAtTheSaveQuestionOfTheLastStep) {
  reference({"SPEC1"});
  stoppedAndFinished({"SPEC1"}, [](const Screen& s) {
    return s.asks("--> Save IARM data or Continue with measurement [S/C] ?");
  });
}

// The specimen saved to .DAT, a new one entered under the same name (IARM6.TMP
// names it, no step yet), the run ended at the start of its first step: the
// records that end the files are the finished namesake's, none is taken out.
TEST_F(RestartAfterKill, EndedBeforeTheFirstStepOfANamesake) {
  reference({"SPEC1", "SPEC1"});
  stoppedAndFinished({"SPEC1", "SPEC1"}, [](const Screen& s) {
    return s.rows[25].starts_with(" 1 Start") && s.has("M(x)       M(y)       M(z)") &&
           linesOf(readFile("KILLS.DAT")) == 1;
  });
}

}  // namespace
