// One ORVIK run on the test backend stopped at the measurement menu: the shared
// record with an open link to a scripted instrument or the simulator, the data
// files and IARM6.TMP in a directory of the test's own, and verbs to run key
// handlers until the script runs out.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/handlers.h"
#include "orvik/measure.h"
#include "orvik/orvik.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "tests/support/sim_peer.h"

namespace orvik_testing {

namespace fs = std::filesystem;

inline constexpr const char* kReading = "GR4M* +0184 +1367 A4  0.1%";
inline constexpr const char* kLastReading = "GR4M* +0184 +1367 A4| 0.1%";

class OrvikStep : public ::testing::Test {
 protected:
  OrvikStep() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("orvik_step_" + std::to_string(rd()));
    fs::create_directories(dir);
    orvik::setUpOrvik(o, &plat);
    o.params.specimenVolume = 1;
    o.params.gain = 1;
    o.params.gainHigh = 1.5f;
    o.params.orientation = {12, 0, 12, 90};
    o.run.speedLetter = " H";
    o.run.layoutPositions = 3;
    o.link.timeCode = "   ";
    o.iarm.tempPath = (dir / "IARM6.TMP").string();
    o.iarm.specimenName = "SPEC01";
    o.iarm.alternatingField = 100;
    o.iarm.directField = 50;
    o.files.targetPath = "C:\\DATA\\";
    o.files.baseName = "SERIES";
    o.files.dataFileName = "C:\\DATA\\SERIES.VX3";
    o.files.textFileName = "C:\\DATA\\SERIES.TXT";
    o.files.iarmFileName = "C:\\DATA\\SERIES.DAT";
    o.files.hostDirectory = dir.string();
    o.files.dataFilePath = (dir / "SERIES.VX3").string();
    o.files.textFilePath = (dir / "SERIES.TXT").string();
    o.files.iarmFilePath = (dir / "SERIES.DAT").string();
    o.files.isOpen = true;
    plat.setPeer(&peer);
    // Esc with each lock state, as the start-up defines them.
    const int escFlags[] = {0x00, 0x20, 0x40, 0x60};
    for (int i = 0; i < 4; ++i) {
      console::defineUserKey(o.con, console::kFirstUserSlot + i, escFlags[i], console::kScanEsc);
    }
  }
  ~OrvikStep() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The instrument is the simulator instead of the scripted peer.
  void useSimulator(const sim::SimConfig& config) {
    simPeer = std::make_unique<testing_support::SimPeer>(config);
    plat.setPeer(simPeer.get());
  }

  // Opens the port as the link check would have.
  void connect() {
    std::string err;
    ASSERT_TRUE(plat.openSerial(1, &err)) << err;
    o.link.channelOpen = true;
    o.link.linkOk = true;
  }

  void useHolder(int holderType) {
    o.params.holderType = static_cast<float>(holderType);
    o.run.layoutPositions = holderType == 2 ? 4 : 3;
  }

  // The usual answers of the instrument.
  void answerAll() {
    peer.addReply("g", kReading);
    for (const char* move : {"i", "o", "r", "y", "w", "t"}) {
      peer.addReply(move, "Ok");
    }
    peer.addReply("\x1a", "Normal time");
    peer.addReply("\x19", "Short time");
    peer.addReply("\x18", "Long time");
    peer.addReply("@", "Repeat mode");
    peer.addRawReply("x", "");
  }

  // A fresh instrument script: the replies given by first come before the usual
  // ones, so each of them answers the first command of its kind.
  void rescript(const std::function<void(platform::ScriptedPeer&)>& first) {
    peer = platform::ScriptedPeer{};
    first(peer);
    answerAll();
  }

  // A specimen with steps in the table: the step needs only the Enter that confirms
  // the direction.
  void specimenInTable() {
    o.iarm.iarmDataPresent = 1;
    o.run.noSpecimenYet = false;
  }

  // Runs body until it returns (true) or the script runs out (false).
  bool run(const std::function<void()>& body) {
    try {
      body();
    } catch (const platform::ScriptExhausted& e) {
      exhausted = e.reason;
      return false;
    }
    return true;
  }

  // The measurement menu of a specimen in the table, with the scripted answers.
  void openMenu() {
    plat.typeText("\r");
    ASSERT_TRUE(run([this] { openMeasurementMenu(o); })) << exhausted;
  }

  // Commands sent since the mark.
  std::vector<std::string> commandsSince(std::size_t mark) const {
    const auto& all = peer.commands();
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }
  std::size_t mark() const { return peer.commands().size(); }

  std::string row(int n) const {
    std::string text = console::rowText(o.con, n);
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    return text;
  }
  std::string label(int key) const { return o.con.slots[static_cast<std::size_t>(key)].label; }
  bool enabled(int key) const { return o.con.slots[static_cast<std::size_t>(key)].enabled; }
  std::string screenDump() const {
    std::string out;
    for (int r = 1; r <= 25; ++r) {
      if (!row(r).empty()) {
        out += std::to_string(r) + ": " + row(r) + "\n";
      }
    }
    return out;
  }

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir;
  platform::TestPlatform plat;
  platform::ScriptedPeer peer;
  std::unique_ptr<testing_support::SimPeer> simPeer;
  orvik::Orvik o;
  std::string exhausted;
};

}  // namespace orvik_testing
