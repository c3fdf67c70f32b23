// A link on the test backend with a scripted instrument on COM1, and verbs for the
// link tests: run an exchange, look at the screen while a wait is running, make the
// device vanish.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "tests/support/console_fixture.h"

namespace ilink {

// The test backend with a device that can vanish for good: every read and every
// question for waiting bytes fails while gone is set.
class VanishingPort final : public platform::Platform {
 public:
  explicit VanishingPort(platform::TestPlatform* real) : real_(real) {}
  bool gone = false;
  // Runs after every read that succeeded, e.g. to press a key at that moment.
  std::function<void()> afterRead;

  void present(const platform::ScreenImage& cells, int r, int c) override {
    real_->present(cells, r, c);
  }
  void ringBell() override { real_->ringBell(); }
  bool pollKey(int* key) override { return real_->pollKey(key); }
  float secondsSinceMidnight() override { return real_->secondsSinceMidnight(); }
  double steadySeconds() override { return real_->steadySeconds(); }
  std::string dateText() override { return real_->dateText(); }
  std::string timeText() override { return real_->timeText(); }
  void waitForInput(float timeoutSeconds) override { real_->waitForInput(timeoutSeconds); }
  bool openSerial(int port, std::string* err) override { return real_->openSerial(port, err); }
  void closeSerial() override { real_->closeSerial(); }
  bool serialWrite(std::string_view bytes, std::string* err) override {
    return real_->serialWrite(bytes, err);
  }
  bool serialBytesWaiting(int* count, std::string* err) override {
    if (gone) {
      *err = "device is gone";
      return false;
    }
    return real_->serialBytesWaiting(count, err);
  }
  bool serialRead(std::string* bytes, std::size_t maxBytes, std::string* err) override {
    if (gone) {
      *err = "device is gone";
      return false;
    }
    bool ok = real_->serialRead(bytes, maxBytes, err);
    if (ok && afterRead) {
      afterRead();
    }
    return ok;
  }
  bool printLine(std::string_view line, std::string* err) override {
    return real_->printLine(line, err);
  }

 private:
  platform::TestPlatform* real_;
};

class LinkTest : public testing_support::ConsoleFixture {
 protected:
  LinkTest() {
    plat.setPeer(&peer);
    link.con = &con;
    link.comPort = &comPort;
    link.rotationSpeed = &rotationSpeed;
    link.armEscKeys = [this] { ++arms; };
    link.disarmEscKeys = [this] { ++disarms; };
    link.redrawPanel = [this] { ++redraws; };
  }

  // COM1 open as checkLink leaves it.
  void openPort() {
    std::string err;
    EXPECT_TRUE(plat.openSerial(1, &err)) << err;
    link.channelOpen = true;
  }

  // A new instrument on the port with an empty table, for table-driven cases.
  platform::ScriptedPeer& freshPeer() {
    platform::ScriptedPeer& fresh = spares.emplace_back();
    plat.setPeer(&fresh);
    return fresh;
  }

  // exchange(command); false when the script ran out before it returned.
  bool exchangeRuns(std::string_view command) {
    start = plat.now();
    return run([&] { exchange(link, command); });
  }
  double elapsed() const { return plat.now() - start; }

  // Row 1 (or another row) of the console model at the given time, taken by a
  // key handler that runs inside the wait.
  void snapshotAt(double time, int screenRow = 1) {
    console::bindKey(con, 1, [this, screenRow] {
      snapshots.push_back(console::rowText(con, screenRow));
      snapshotColors.push_back(colorsOf(screenRow));
    });
    console::enableKey(con, 1);
    plat.pressKeyAt(time, platform::kKeyF1);
  }
  std::vector<int> colorsOf(int screenRow) const {
    std::vector<int> colors;
    for (int c = 1; c <= console::kCols; ++c) {
      colors.push_back(color(screenRow, c));
    }
    return colors;
  }
  // Columns 52..79 of a row.
  std::string statusOf(int screenRow) const {
    return fullRow(screenRow).substr(console::kStatusColumn - 1, console::kStatusWidth);
  }

  platform::ScriptedPeer peer;
  std::deque<platform::ScriptedPeer> spares;
  InstrumentLink link;
  float comPort = 1;
  float rotationSpeed = 0;
  int arms = 0;
  int disarms = 0;
  int redraws = 0;
  double start = 0;
  std::vector<std::string> snapshots;
  std::vector<std::vector<int>> snapshotColors;
};

}  // namespace ilink
