// One ORVIK record on the test backend for the settings, calibration and holder
// correction handlers: a calibrated manual-holder setting written to PARVX3.CFG in
// a directory of the test's own (the program keeps the file in the current
// directory), an open link to a scripted instrument or the simulator, and a key
// script whose steps are given one at a time whenever the program waits for the
// operator, with the screen kept at each of those moments.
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

#include "config/parameter_file.h"
#include "orvik/handlers.h"
#include "orvik/orvik.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "tests/support/sim_peer.h"

namespace orvik_testing {

namespace fs = std::filesystem;

// The screen at one moment.
struct Shot {
  platform::ScreenImage cells{};
  std::string row(int n) const {
    std::string text;
    for (int c = 0; c < platform::kScreenCols; ++c) {
      text += static_cast<char>(
          cells[static_cast<std::size_t>((n - 1) * platform::kScreenCols + c)].ch);
    }
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    return text;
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

// A step of the key script: what the operator types at one wait.
struct Keys {
  std::vector<int> keys;
};
inline Keys text(const std::string& t) {
  Keys k;
  for (char ch : t) {
    k.keys.push_back(ch == '\n' ? platform::kKeyEnter : static_cast<unsigned char>(ch));
  }
  return k;
}
inline Keys fkey(int n) {
  return {{platform::kKeyF1 + n - 1}};
}

class HandlerTest : public ::testing::Test {
 protected:
  HandlerTest() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("orvik_settings_" + std::to_string(rd()));
    fs::create_directories(dir);
    home = fs::current_path();
    fs::current_path(dir);
    orvik::setUpOrvik(o, &plat);
    console::showLabelLine(o.con);
    config::ParameterSet& p = o.params;
    p.comPort = 1;
    p.orientationRead = {12, 0, 12, 90};
    p.orientation = {12, 0, 12, 90};
    p.specimenVolume = 10;
    p.calStdMagnetization = 10;
    p.calStdVolume = 10;
    p.holderType = 2;
    p.specimenType = 0;
    p.rotationSpeed = 0;
    p.gainHigh = 6.75f;
    p.phaseHigh = -36.0f;
    p.gainLow = 71.5f;
    p.phaseLow = 73.5f;
    p.holderStd = {2.0e-5f, -1.0e-5f};
    p.holderAuto = {{{1.5e-4f, -2.0e-5f}, {3.0e-5f, 4.0e-5f}, {-5.0e-5f, 6.0e-5f}}};
    p.gain = p.gainHigh;
    p.phase = p.phaseHigh;
    o.run.speedLetter = " H";
    o.run.layoutPositions = 4;
    o.iarm.tempPath = (dir / "IARM6.TMP").string();
    plat.setPeer(&peer);
    plat.whenIdle = [this](platform::TestPlatform& pl) { return nextStep(pl); };
    // Esc with each lock state, as the start-up defines them.
    const int escFlags[] = {0x00, 0x20, 0x40, 0x60};
    for (int i = 0; i < 4; ++i) {
      console::defineUserKey(o.con, console::kFirstUserSlot + i, escFlags[i], console::kScanEsc);
    }
  }
  ~HandlerTest() override {
    fs::current_path(home);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // PARVX3.CFG from the parameter set as it is now.
  void writeCfg() {
    std::ofstream("PARVX3.CFG", std::ios::binary) << config::parameterFileText(o.params);
  }
  std::string cfgText() const {
    std::ifstream in("PARVX3.CFG", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // PARVX3.CFG as the program would read it.
  config::ParameterSet storedParameters() const {
    config::ParameterSet p;
    bool manipulator = false;
    bool illegal = false;
    std::string err;
    EXPECT_TRUE(config::parseParameterText(cfgText(), &p, &manipulator, &illegal, &err)) << err;
    return p;
  }

  // Opens the port as the link check would have.
  void connect() {
    std::string err;
    ASSERT_TRUE(plat.openSerial(1, &err)) << err;
    o.link.channelOpen = true;
    o.link.linkOk = true;
  }
  void useSimulator(const sim::SimConfig& config) {
    simPeer = std::make_unique<testing_support::SimPeer>(config);
    plat.setPeer(simPeer.get());
  }
  void useHolder(int holderType) {
    o.params.holderType = static_cast<float>(holderType);
    o.run.layoutPositions = holderType == 2 ? 4 : 3;
  }
  // The scripted instrument's usual answers, with this reply to "g".
  void answerAll(const std::string& measurement) {
    peer.addReply("g", measurement);
    for (const char* move : {"i", "o", "r", "y", "w", "t"}) {
      peer.addReply(move, "Ok");
    }
    peer.addReply("\x1a", "Normal time");
    peer.addReply("h", "High speed");
    peer.addReply("l", "Low speed");
  }

  // A new script; the steps of an earlier one are dropped.
  void script(std::vector<Keys> steps) {
    steps_ = std::move(steps);
    next_ = 0;
  }
  int bells() const { return plat.bellCount(); }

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
  bool run(void (*handler)(orvik::Orvik&)) {
    return run([this, handler] { handler(o); });
  }

  // The console's model, without trailing blanks.
  std::string row(int n) const {
    std::string t = console::rowText(o.con, n);
    while (!t.empty() && t.back() == ' ') {
      t.pop_back();
    }
    return t;
  }
  std::string label(int key) const { return o.con.slots[static_cast<std::size_t>(key)].label; }
  bool enabled(int key) const { return o.con.slots[static_cast<std::size_t>(key)].enabled; }
  // The main-menu keys, bound and enabled as the idle loop leaves them.
  void mainMenuKeys() {
    for (int key = 1; key <= 10; ++key) {
      console::setKeyLabel(o.con, key, " KEY" + std::to_string(key));
      console::bindKey(o.con, key, [] {});
      console::enableKey(o.con, key);
    }
  }

  fs::path dir;
  fs::path home;
  platform::TestPlatform plat;
  platform::ScriptedPeer peer;
  std::unique_ptr<testing_support::SimPeer> simPeer;
  orvik::Orvik o;
  std::vector<Shot> shots;  // the screen at each wait for the operator
  std::string exhausted;

 private:
  bool nextStep(platform::TestPlatform& pl) {
    Shot s;
    s.cells = pl.screen();
    shots.push_back(s);
    if (next_ >= steps_.size()) {
      return false;
    }
    for (int key : steps_[next_].keys) {
      pl.pressKey(key);
    }
    ++next_;
    return true;
  }

  std::vector<Keys> steps_;
  std::size_t next_ = 0;
};

}  // namespace orvik_testing
