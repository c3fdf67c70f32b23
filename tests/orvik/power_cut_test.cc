// Power cuts in whole ORVIK sessions on the test backend with the simulated
// instrument. A session (calibration, volume entry, mode C and mode A specimens,
// one of them interrupted by an exit and resumed by a second run) is recorded
// through the test file layer; then, for a cut before every recorded operation
// and in every mode of the layer, the disk the cut leaves is rebuilt, ORVIK is
// started on it and the series is finished. The files must then be byte for
// byte those of the uninterrupted session, and the second part must not measure
// again a step (or save again a specimen) that the screen had said was saved.
//
// make test runs a bounded set; make crash-test (VX3_CRASH_FULL=1) every cut
// in every mode, and seeded random cuts of the long session besides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/main_loop.h"
#include "orvik/orvik.h"
#include "platform/file_layer.h"
#include "platform/keys.h"
#include "platform/test_file_layer.h"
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

// A VX-3A with the automatic holder; uncalibrated at high speed and without a
// specimen volume, so that the session calibrates and asks the volume first.
std::string parameterFile() {
  return cfgLine("  1 ", "Serial Communication Port Number [ 1 / 2 ]") +
         cfgLine(" 12    0   12   90 ", "Orientation Parameters") +
         cfgLine("  0.00 ", "Specimen Volume") +
         cfgLine(" 10.00   10.00 ", "Calibration Standard Magnetization and Volume") +
         cfgLine("  0 ", "Holder Type: 0-Auto  1-SemiAuto  2-Manual") +
         cfgLine("  0 ", "Specimen Type: 0-Cylinder  1-Cube") +
         cfgLine("  0 ", "Speed of Rotation: 0-High  1-Low") +
         cfgLine("  1.00000E+00 -3.60000E+01 ", "Gain and Phase for High Speed") +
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
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

struct Specimen {
  std::string name;
  int mode;  // 1 (A) or 3 (C)
};

const std::regex kDirectionPrompt(R"(Current Magnetization Direction : *(\d+) \?)");

// The operator at the keys. It decides from the screen and the files alone, so
// that it carries on wherever a run starts: calibrates while the panel asks for
// it, enters the volume when asked, measures the specimens in turn, saves each
// to .DAT and ends the program. interruptAt (first run only): exit once .VX3
// holds that many records.
class Operator {
 public:
  Operator(fs::path dir, std::vector<Specimen> specimens, int interruptAt)
      : dir_(std::move(dir)), specimens_(std::move(specimens)), interruptAt_(interruptAt) {}

  int firstDirection = 0;          // the first direction offered
  std::set<std::string> messages;  // the "***" and "###" lines shown
  int saves = 0;                   // F8 " Save" pressed
  int datSaves = 0;                // S pressed at the .DAT question
  bool exiting = false;
  std::string lastScreen;
  std::string problem;  // what the operator saw that must not be

  bool act(platform::TestPlatform& p, sim::Instrument& instrument) {
    if (++actions_ > kMostActions) {
      problem = "the operator has pressed keys " + std::to_string(kMostActions) + " times";
      return false;
    }
    std::vector<std::string> rows(platform::kScreenRows + 1);
    std::string all;
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      rows[static_cast<std::size_t>(r)] = p.screenRow(r);
      all += std::to_string(r) + ": " + rows[static_cast<std::size_t>(r)] + "\n";
    }
    lastScreen = all;
    for (const std::string& row : rows) {
      if (row.find("*** ") != std::string::npos || row.find("### ") != std::string::npos) {
        messages.insert(row.substr(0, row.find_last_not_of(' ') + 1));
      }
    }
    const int cursor = std::clamp(p.shownCursorRow(), 1, platform::kScreenRows);
    std::string question = rows[static_cast<std::size_t>(cursor)];
    if (cursor > 1 && question.find_first_not_of(' ') == std::string::npos) {
      question = rows[static_cast<std::size_t>(cursor - 1)];
    }
    const auto has = [&](const std::string& t) { return all.find(t) != std::string::npos; };
    const auto asks = [&](const std::string& t) { return question.find(t) != std::string::npos; };
    if (has("IARM6.TMP is damaged") || has("not repaired") || has("PARVX3.CFG is damaged")) {
      problem = "the screen says: " + question;
    }
    const std::string& label = rows[25];
    const bool measuring = has("M(x)       M(y)       M(z)");
    const int records = static_cast<int>(readFile(dir_ / "CUTS.VX3").size() / 82);
    const int done = linesOf(readFile(dir_ / "CUTS.DAT"));
    const Specimen* next = done < static_cast<int>(specimens_.size())
                               ? &specimens_[static_cast<std::size_t>(done)]
                               : nullptr;
    std::smatch m;
    if (asks("--> Press any key to continue")) {
      p.typeText(" ");
    } else if (asks("--> Enter Path of the Data file")) {
      p.pressKey(platform::kKeyEnter);
    } else if (asks("--> Enter name of data output file (max.8 chars) ?")) {
      p.typeText("CUTS\r");
    } else if (asks("--> Append to File :")) {
      p.typeText("y");
    } else if (asks("Continue or Exit program [C/E] ?")) {
      p.typeText("c");
    } else if (asks("Enter specimen volume [ccm]")) {
      p.typeText("9.5\r");
    } else if (asks("Save new values [Y/N] ?")) {
      EXPECT_EQ(sim::runControl(instrument, "load specimen").text.substr(0, 2), "ok");
      p.typeText("y");
    } else if (asks("--> Save IARM data or Continue with measurement [S/C] ?")) {
      ++datSaves;
      p.typeText("s");
    } else if (asks("Specimen name (max.10 chars) :")) {
      if (next == nullptr) {
        problem = "a specimen is asked for after the last one";
        return false;
      }
      p.typeText(next->name + "\r");
    } else if (asks("Alternating Field  (0...500 mT)")) {
      p.typeText("300\r");
    } else if (asks("Direct Field       (1...50 000 uT)")) {
      p.typeText("40\r");
    } else if (std::regex_search(question, m, kDirectionPrompt)) {
      const int step = std::stoi(m[1].str());
      if (firstDirection == 0) {
        firstDirection = step;
      }
      const bool anti = step % 2 == 0;
      const int k = (step + 1) / 2;
      EXPECT_EQ(
          sim::runControl(instrument, "magnetize " + std::to_string(k) + (anti ? " anti" : ""))
              .text.substr(0, 2),
          "ok");
      p.pressKey(platform::kKeyEnter);
    } else if (asks("Any changes [Y/N or <CR>] ?")) {
      p.typeText("n");
    } else if (asks("--> Sure to close [Y/N] ?")) {
      p.typeText("y");
    } else if (asks("Data are not saved, close anyway [Y/N] ?")) {
      p.typeText("y");
    } else if (measuring && label.substr(56, 7) == " 8 Save") {
      ++saves;
      p.pressF(8);
    } else if (measuring && label.starts_with(" 1 Start")) {
      if (interruptAt_ >= 0 && records == interruptAt_ && !exiting) {
        exiting = true;
        p.pressF(10);
      } else {
        p.pressF(1);
      }
    } else if (has("--> Execute Calibration") && label.starts_with(" 1")) {
      EXPECT_EQ(sim::runControl(instrument, "load standard").text.substr(0, 2), "ok");
      p.pressF(5);
    } else if (label.starts_with(" 1 MEAS ")) {
      const std::string want = next == nullptr || next->mode == 3 ? " Mode C " : " Mode A ";
      if (interruptAt_ >= 0 && records == interruptAt_ && !exiting) {
        exiting = true;
        p.pressF(10);
      } else if (next != nullptr && !rows[4].starts_with(want)) {
        // The mode changes only before the first specimen of a run.
        if (label.find("MMode") != std::string::npos) {
          p.pressF(2);
        } else {
          exiting = true;
          p.pressF(10);
        }
      } else if (next != nullptr) {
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
  static constexpr int kMostActions = 3000;
  fs::path dir_;
  std::vector<Specimen> specimens_;
  int interruptAt_;
  int actions_ = 0;
};

// What the screen had said at a point of the recorded session.
struct Said {
  std::size_t opsBefore = 0;  // operations done by then
  int saves = 0;
  int datSaves = 0;
};

struct Session {
  std::vector<Specimen> specimens;
  int interruptAt = -1;  // records after which the first run exits; -1: none
  // Called at every idle moment of the recorded session with the number of
  // records in .VX3: fills and frees the disk of the test layer.
  std::function<void(platform::TestFileLayer&, int, const Operator&)> disk;
};

struct RunResult {
  int status = -1;
  std::string exhausted;
  Operator op;
};

class PowerCut : public ::testing::Test {
 protected:
  PowerCut() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("orvik_cut_" + std::to_string(rd()));
    fs::create_directories(root_);
    home_ = fs::current_path();
  }
  ~PowerCut() override {
    platform::useFileLayer(nullptr);
    fs::current_path(home_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static bool full() {
    const char* v = std::getenv("VX3_CRASH_FULL");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
  }

  // One run of ORVIK in dir with op at the keys.
  int runOnce(const fs::path& dir, Operator& op, std::string* exhausted,
              const std::function<void()>& atIdle = {}) {
    fs::current_path(dir);
    sim::SimConfig config;
    config.followDemo = false;
    testing_support::SimPeer instrument(config);
    platform::TestPlatform plat;
    plat.setPeer(&instrument);
    plat.whenIdle = [&](platform::TestPlatform& p) {
      if (atIdle) {
        atIdle();
      }
      return op.act(p, instrument.instrument);
    };
    int status = -1;
    try {
      status = orvik::runOrvik(plat);
    } catch (const platform::ScriptExhausted& e) {
      *exhausted = e.reason;
    }
    fs::current_path(home_);
    if (status != orvik::kExitNormal && exhausted->empty()) {
      for (int r = 1; r <= platform::kScreenRows; ++r) {
        *exhausted += plat.screenRow(r) + "\n";
      }
    }
    return status;
  }

  // The whole session recorded through the test layer: the reference files,
  // and what the screen had said at each point.
  void record(const Session& session) {
    dir_ = root_ / "session";
    fs::create_directories(dir_);
    std::ofstream(dir_ / "PARVX3.CFG", std::ios::binary) << parameterFile();
    layer_ = std::make_unique<platform::TestFileLayer>(dir_.string());
    platform::useFileLayer(layer_.get());
    int saves = 0;
    int datSaves = 0;
    for (int run = 0; run < kMostRuns; ++run) {
      Operator op(dir_, session.specimens, run == 0 ? session.interruptAt : -1);
      std::string exhausted;
      const int status = runOnce(dir_, op, &exhausted, [&] {
        if (session.disk) {
          session.disk(*layer_, static_cast<int>(readFile(dir_ / "CUTS.VX3").size() / 82), op);
        }
        said_.push_back(Said{layer_->ops().size(), saves + op.saves, datSaves + op.datSaves});
      });
      ASSERT_EQ(status, orvik::kExitNormal) << exhausted << "\n" << op.lastScreen;
      ASSERT_TRUE(op.problem.empty()) << op.problem << "\n" << op.lastScreen;
      saves += op.saves;
      datSaves += op.datSaves;
      if (linesOf(readFile(dir_ / "CUTS.DAT")) == static_cast<int>(session.specimens.size())) {
        break;
      }
    }
    platform::useFileLayer(nullptr);
    totalSaves_ = saves;
    totalDatSaves_ = datSaves;
    for (const char* f : kCompared) {
      want_.push_back(readFile(dir_ / f));
    }
    ASSERT_EQ(linesOf(want_[2]), static_cast<int>(session.specimens.size()));
  }

  const Said& saidBefore(std::size_t cut) const {
    static const Said nothing{};
    const Said* last = &nothing;
    for (const Said& s : said_) {
      if (s.opsBefore <= cut) {
        last = &s;
      }
    }
    return *last;
  }

  // Restarts ORVIK on what the cut leaves and finishes the series; "" when all
  // is well, else what went wrong.
  std::string tryCut(const platform::PowerCut& cut, const Session& session) {
    const platform::DiskState state = layer_->afterPowerCut(cut);
    const Said& said = saidBefore(cut.beforeOp);
    std::string key = std::to_string(said.saves) + "/" + std::to_string(said.datSaves);
    for (const auto& [name, content] : state) {
      key += "\n" + name + "\n" + content;
    }
    if (!tried_.insert(key).second) {
      return "";
    }
    ++restarts_;
    return finishOn(state, session, said);
  }

  // Starts ORVIK on state and finishes the series: "" when the files are those
  // of the uninterrupted session and no step said to be saved was measured again.
  std::string finishOn(const platform::DiskState& state, const Session& session, const Said& said,
                       Operator* firstRun = nullptr) {
    const fs::path dir = root_ / "cut";
    std::string err;
    if (!platform::TestFileLayer::materialize(state, dir.string(), &err)) {
      return err;
    }
    std::string what;
    Operator op(dir, session.specimens, -1);
    int saves = 0;
    int datSaves = 0;
    for (int run = 0; run < kMostRuns; ++run) {
      op = Operator(dir, session.specimens, -1);
      std::string exhausted;
      const int status = runOnce(dir, op, &exhausted);
      if (run == 0 && firstRun != nullptr) {
        *firstRun = op;
      }
      saves += op.saves;
      datSaves += op.datSaves;
      if (status != orvik::kExitNormal) {
        what += "the run did not end normally (" + std::to_string(status) + ", run " +
                std::to_string(run) + "): " + exhausted + "\n" + op.lastScreen;
        break;
      }
      if (!op.problem.empty()) {
        what += op.problem + "\n" + op.lastScreen;
        break;
      }
      if (linesOf(readFile(dir / "CUTS.DAT")) >= static_cast<int>(session.specimens.size())) {
        break;
      }
    }
    for (std::size_t i = 0; i < std::size(kCompared); ++i) {
      if (readFile(dir / kCompared[i]) != want_[i]) {
        what += std::string(kCompared[i]) + " differs from the uninterrupted session\n";
      }
    }
    if (saves > totalSaves_ - said.saves) {
      what += "steps measured again: " + std::to_string(saves) + " saves after " +
              std::to_string(said.saves) + " of " + std::to_string(totalSaves_) +
              " were said to be saved\n";
    }
    if (datSaves > totalDatSaves_ - said.datSaves) {
      what += "a specimen saved to .DAT again\n";
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos && name.size() - dot == 7 &&
          name.find(".BAD") == std::string::npos) {
        what += "a temporary file is left: " + name + "\n";
      }
    }
    return what;
  }

  // Every cut of the record in every mode (every stride-th cut when bounded).
  void cutEverywhere(const Session& session, std::size_t stride) {
    const std::size_t ops = layer_->ops().size();
    // VX3_CRASH_ONLY=CUT,MODE,VARIANT tries that one cut alone.
    if (const char* only = std::getenv("VX3_CRASH_ONLY")) {
      unsigned cut = 0;
      int mode = 0;
      unsigned variant = 0;
      if (std::sscanf(only, "%u,%d,%u", &cut, &mode, &variant) == 3) {
        for (std::size_t i = 0; i < ops; ++i) {
          std::printf("%zu %s\n", i, platform::describeOp(layer_->ops()[i]).c_str());
        }
        const std::string what =
            tryCut({cut, static_cast<platform::CutMode>(mode), variant}, session);
        EXPECT_EQ(what, "");
        return;
      }
    }
    int failures = 0;
    int tried = 0;
    for (int mode = 0; mode < platform::kCutModes; ++mode) {
      const std::uint32_t variants = mode == 0 ? 1 : (full() ? 4 : 2);
      for (std::uint32_t variant = 0; variant < variants; ++variant) {
        for (std::size_t cut = variant % stride; cut <= ops; cut += stride) {
          const platform::PowerCut pc{cut, static_cast<platform::CutMode>(mode), variant};
          ++tried;
          const std::string what = tryCut(pc, session);
          if (!what.empty()) {
            ++failures;
            ADD_FAILURE() << "cut before operation " << cut << " of " << ops << " ("
                          << (cut < ops ? platform::describeOp(layer_->ops()[cut]) : "the end")
                          << "), mode " << platform::cutModeName(pc.mode) << " " << variant << ":\n"
                          << what;
            if (failures >= 5) {
              return;
            }
          }
        }
      }
    }
    std::printf("power cuts: %zu operations, %d cuts tried, %d restarts, %d failures\n", ops, tried,
                restarts_, failures);
  }

  // count cuts at random operations, in random modes, with the random prefix
  // lengths and tear points of the variants from 4 on.
  void randomCuts(const Session& session, int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::size_t ops = layer_->ops().size();
    int failures = 0;
    for (int i = 0; i < count && failures < 5; ++i) {
      const platform::PowerCut pc{
          std::uniform_int_distribution<std::size_t>(0, ops)(random),
          static_cast<platform::CutMode>(std::uniform_int_distribution<int>(0, 2)(random)),
          4 + static_cast<std::uint32_t>(random() % 1000)};
      const std::string what = tryCut(pc, session);
      if (!what.empty()) {
        ++failures;
        ADD_FAILURE() << "seed " << seed << ": cut before operation " << pc.beforeOp << " of "
                      << ops << ", mode " << platform::cutModeName(pc.mode) << " " << pc.variant
                      << ":\n"
                      << what;
      }
    }
    std::printf("random power cuts (seed %u): %zu operations, %d cuts, %d restarts, %d failures\n",
                seed, ops, count, restarts_, failures);
  }

  // A cut, then a second one while the next start repairs what the first left
  // (before it saves anything new): the start after that must still finish the
  // series as the uninterrupted session did.
  void nestedCuts(const Session& session, int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::size_t ops = layer_->ops().size();
    const fs::path nest = root_ / "nest";
    int failures = 0;
    int tried = 0;
    for (int i = 0; i < count && failures < 5; ++i) {
      const platform::PowerCut first{std::uniform_int_distribution<std::size_t>(0, ops)(random),
                                     static_cast<platform::CutMode>(random() % 3),
                                     static_cast<std::uint32_t>(random() % 8)};
      const Said& said = saidBefore(first.beforeOp);
      std::string err;
      ASSERT_TRUE(
          platform::TestFileLayer::materialize(layer_->afterPowerCut(first), nest.string(), &err))
          << err;
      platform::TestFileLayer inner(nest.string());
      platform::useFileLayer(&inner);
      Operator op(nest, session.specimens, -1);
      std::size_t beforeNewSaves = 0;
      bool saved = false;
      std::string exhausted;
      (void)runOnce(nest, op, &exhausted, [&] {
        saved = saved || op.saves > 0 || op.datSaves > 0;
        if (!saved) {
          beforeNewSaves = inner.ops().size();
        }
      });
      platform::useFileLayer(nullptr);
      const platform::PowerCut second{
          std::uniform_int_distribution<std::size_t>(0, beforeNewSaves)(random),
          static_cast<platform::CutMode>(random() % 3), static_cast<std::uint32_t>(random() % 8)};
      ++tried;
      const std::string what = finishOn(inner.afterPowerCut(second), session, said);
      if (!what.empty()) {
        ++failures;
        ADD_FAILURE() << "seed " << seed << ": cut before operation " << first.beforeOp << " ("
                      << platform::cutModeName(first.mode) << " " << first.variant
                      << "), then before operation " << second.beforeOp << " of the next start ("
                      << (second.beforeOp < inner.ops().size()
                              ? platform::describeOp(inner.ops()[second.beforeOp])
                              : "the end")
                      << ", " << platform::cutModeName(second.mode) << " " << second.variant
                      << "):\n"
                      << what;
      }
    }
    std::printf("nested power cuts (seed %u): %d tried, %d failures\n", seed, tried, failures);
  }

  static std::uint32_t seed() {
    const char* v = std::getenv("VX3_CRASH_SEED");
    return v != nullptr ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10)) : 20261231u;
  }

  static constexpr int kMostRuns = 4;
  static constexpr const char* kCompared[] = {"CUTS.VX3", "CUTS.TXT", "CUTS.DAT", "IARM6.TMP",
                                              "PARVX3.CFG"};
  std::unique_ptr<platform::TestFileLayer> layer_;
  std::vector<Said> said_;
  std::vector<std::string> want_;
  int totalSaves_ = 0;
  int totalDatSaves_ = 0;
  int restarts_ = 0;
  std::set<std::string> tried_;
  fs::path dir_;
  fs::path root_;
  fs::path home_;
};

// The index of the operation that writes the n-th (from 1) piece of data of
// size bytes to the file whose name ends in name.
std::size_t nthWrite(const std::vector<platform::FileOp>& ops, const std::string& name,
                     std::size_t size, int n) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind == platform::FileOp::Kind::write && ops[i].path.ends_with("/" + name) &&
        ops[i].data.size() == size && --n == 0) {
      return i;
    }
  }
  return ops.size();
}

// Power-cut states built by hand from the pieces of the uninterrupted session.
class PowerCutState : public PowerCut {
 protected:
  void SetUp() override { record(session); }
  // The disk as it is once steps 1..n are saved, before the next one begins.
  platform::DiskState afterSteps(int n) {
    const std::size_t write = nthWrite(layer_->ops(), "CUTS.VX3", 82, n + 1);
    return layer_->afterPowerCut({write - 1, platform::CutMode::dropUnsynced, 0});
  }
  std::string block(int n) const {
    return want_[1].substr(static_cast<std::size_t>(n - 1) * 776, 776);
  }
  std::string record(int n) const {
    return want_[0].substr(static_cast<std::size_t>(n - 1) * 82, 82);
  }
  using PowerCut::record;
  const Session session{{{"CUT1", 3}}, -1, {}};
};

// The cut came while the text block of step 3 was written: its first ten bytes,
// which end inside the title, reached the disk.
TEST_F(PowerCutState, TornTextBlock) {
  platform::DiskState state = afterSteps(2);
  ASSERT_EQ(block(3).substr(0, 10), "\x01\r\nCUT1 / ");
  state["CUTS.VX3"] += record(3);
  state["CUTS.TXT"] += block(3).substr(0, 10);
  Operator first(root_, {}, -1);
  EXPECT_EQ(finishOn(state, session, Said{0, 2, 0}, &first), "");
  EXPECT_EQ(first.firstDirection, 3);
  EXPECT_EQ(
      first.messages.count("*** CUTS.TXT ends in an unfinished text block (10 bytes) left by a "
                           "power cut:"),
      1u)
      << ::testing::PrintToString(first.messages);
  EXPECT_EQ(readFile(root_ / "cut" / "CUTS.BAD"), block(3).substr(0, 10));
}

// The cut came while the .DAT line was written: part of it reached the disk,
// and once the rest of its sector as zeros.
TEST_F(PowerCutState, TornDatLine) {
  const std::size_t write = nthWrite(layer_->ops(), "CUTS.DAT", want_[2].size(), 1);
  ASSERT_LT(write, layer_->ops().size());
  for (const std::string& torn :
       {want_[2].substr(0, 50), want_[2].substr(0, 60) + std::string(want_[2].size() - 60, '\0')}) {
    platform::DiskState state = layer_->afterPowerCut({write, platform::CutMode::dropUnsynced, 0});
    state["CUTS.DAT"] = torn;
    Operator first(root_, {}, -1);
    EXPECT_EQ(finishOn(state, session, Said{0, 6, 0}, &first), "");
    EXPECT_EQ(first.datSaves, 1);
    EXPECT_EQ(readFile(root_ / "cut" / "CUTS.BAD"), torn);
  }
}

// The disk filled at step 2 while records and text blocks still fitted: steps
// 2 to 5 are in .VX3 and .TXT, IARM6.TMP holds step 1 only.
TEST_F(PowerCutState, FullDiskInMidSpecimen) {
  platform::DiskState state = afterSteps(1);
  for (int n = 2; n <= 5; ++n) {
    state["CUTS.VX3"] += record(n);
    state["CUTS.TXT"] += block(n);
  }
  Operator first(root_, {}, -1);
  EXPECT_EQ(finishOn(state, session, Said{0, 1, 0}, &first), "");
  EXPECT_EQ(first.firstDirection, 2);
  EXPECT_EQ(first.messages.count("*** The saves of steps CUT1 C 2 to C 5 did not reach IARM6.TMP:"),
            1u)
      << ::testing::PrintToString(first.messages);
}

TEST_F(PowerCut, ModeCSpecimenInterruptedAndResumed) {
  const Session session{{{"CUT1", 3}}, 3, {}};
  record(session);
  cutEverywhere(session, full() ? 1 : 3);
  nestedCuts(session, full() ? 200 : 6, seed());
}

// The disk fills at step 3 with room for the record only, and is freed after
// two refused saves: a cut anywhere in the refusals and the taking out of the
// record loses nothing either.
TEST_F(PowerCut, ModeCSpecimenWithAFullDiskOnTheWay) {
  struct Disk {
    bool full = false;
    bool freed = false;
    int savesAtFull = 0;
  };
  auto disk = std::make_shared<Disk>();
  Session session{{{"CUT1", 3}}, -1, {}};
  session.disk = [disk](platform::TestFileLayer& layer, int records, const Operator& op) {
    if (records == 2 && !disk->full) {
      layer.setSpaceLeft(100);
      disk->full = true;
      disk->savesAtFull = op.saves;
    }
    if (disk->full && !disk->freed && op.saves == disk->savesAtFull + 2) {
      layer.setSpaceLeft(std::nullopt);
      disk->freed = true;
    }
  };
  record(session);
  ASSERT_TRUE(disk->freed);
  EXPECT_EQ(totalSaves_, 8);
  cutEverywhere(session, full() ? 1 : 4);
}

TEST_F(PowerCut, ModeASpecimenAfterAModeCSpecimen) {
  const Session session{{{"CUT1", 3}, {"CUT2", 1}}, 9, {}};
  record(session);
  if (!full()) {
    // A few random cuts of the long session; all of them with make crash-test.
    randomCuts(session, 8, seed());
    return;
  }
  cutEverywhere(session, 1);
  randomCuts(session, 300, seed());
  nestedCuts(session, 200, seed() + 1);
}

// A session on a disk that fills at a chosen step and is freed again after the
// operator has seen a few saves fail: every failed save says that the step is
// not saved and leaves the files as they were; once there is room the same
// readings are saved, and the series ends with the files of the uninterrupted
// session, on the disk for certain (every write synced, none lost to a failure).
class FullDisk : public PowerCut {
 protected:
  // Runs the mode C session in its own directory; fault(layer, records) is
  // called at every idle moment with the number of records in .VX3.
  static std::string expected(const char* file) {
    return std::string("### Step C 3 not saved (") + file + ": No space left on device)";
  }
  void runWith(const std::function<void(platform::TestFileLayer&, int, const Operator&)>& fault) {
    const fs::path dir = root_ / "full";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "PARVX3.CFG", std::ios::binary) << parameterFile();
    platform::TestFileLayer layer(dir.string());
    platform::useFileLayer(&layer);
    Operator op(dir, session.specimens, -1);
    std::string exhausted;
    const int status = runOnce(dir, op, &exhausted, [&] {
      fault(layer, static_cast<int>(readFile(dir / "CUTS.VX3").size() / 82), op);
    });
    platform::useFileLayer(nullptr);
    ASSERT_EQ(status, orvik::kExitNormal) << exhausted << "\n" << op.lastScreen;
    ASSERT_TRUE(op.problem.empty()) << op.problem;
    const platform::DiskState durable = layer.durableNow();
    for (std::size_t i = 0; i < std::size(kCompared); ++i) {
      EXPECT_EQ(readFile(dir / kCompared[i]), want_[i]) << kCompared[i];
      EXPECT_EQ(durable.count(kCompared[i]) ? durable.at(kCompared[i]) : "", want_[i])
          << kCompared[i] << " on the disk";
    }
    messages = op.messages;
    saves = op.saves;
    datSaves = op.datSaves;
  }
  void SetUp() override { record(session); }
  const Session session{{{"CUT1", 3}}, -1, {}};
  std::set<std::string> messages;
  int saves = 0;
  int datSaves = 0;
};

// The .DAT line does not fit: the table stays, the question comes again, and
// the line goes in once there is room.
TEST_F(FullDisk, ADatLineThatDoesNotFitIsSavedOnceThereIsRoom) {
  bool full = false;
  bool freed = false;
  runWith([&](platform::TestFileLayer& layer, int records, const Operator& op) {
    // The last step is saved: the question whether the specimen goes to .DAT.
    if (!full && records == 6) {
      layer.setSpaceLeft(10);
      full = true;
    }
    if (full && !freed && op.datSaves == 2) {
      layer.setSpaceLeft(std::nullopt);
      freed = true;
    }
  });
  EXPECT_TRUE(freed);
  EXPECT_EQ(datSaves, 3);
  bool said = false;
  for (const std::string& m : messages) {
    said = said || m.starts_with("### IARM data not saved in ");
  }
  EXPECT_TRUE(said) << ::testing::PrintToString(messages);
}

TEST_F(FullDisk, ASaveThatDoesNotFitIsSavedOnceThereIsRoom) {
  // No room at all; room for the record only; for the record and the text block
  // but not IARM6.TMP.
  const struct {
    std::uint64_t room;
    const char* file;
  } cases[] = {{0, "CUTS.VX3"}, {100, "CUTS.TXT"}, {82 + 776 + 100, "IARM6.TMP"}};
  for (const auto& c : cases) {
    // Full once two steps are saved; freed after the third save was refused
    // twice.
    int savesAtFull = 0;
    bool full = false;
    bool freed = false;
    runWith([&](platform::TestFileLayer& layer, int records, const Operator& op) {
      if (records == 2 && !full) {
        layer.setSpaceLeft(c.room);
        full = true;
        savesAtFull = op.saves;
      }
      if (full && !freed && op.saves == savesAtFull + 2 &&
          op.messages.count(expected(c.file)) != 0) {
        EXPECT_EQ(records, 2) << c.file;
        layer.setSpaceLeft(std::nullopt);
        freed = true;
      }
    });
    EXPECT_TRUE(freed) << c.file << "\n" << ::testing::PrintToString(messages);
    EXPECT_EQ(saves, totalSaves_ + 2) << c.file;
  }
}

// A sync that fails (an I/O error of the disk) is no save: the step is not
// saved, and the next Save writes the data again rather than trusting a later
// sync to bring back what the failed one lost.
TEST_F(FullDisk, AFailedSyncIsNoSave) {
  for (const char* file : {"CUTS.VX3", "CUTS.TXT", "IARM6.TMP"}) {
    bool failed = false;
    runWith([&](platform::TestFileLayer& layer, int records, const Operator&) {
      if (records == 2 && !failed) {
        // The sync of the record, of the text block or of the new IARM6.TMP of
        // step 3.
        layer.failNext(platform::FileOp::Kind::sync, file, EIO);
        failed = true;
      }
    });
    EXPECT_EQ(
        messages.count(std::string("### Step C 3 not saved (") + file + ": Input/output error)"),
        1u)
        << file << "\n"
        << ::testing::PrintToString(messages);
    EXPECT_EQ(saves, totalSaves_ + 1) << file;
  }
}

}  // namespace
