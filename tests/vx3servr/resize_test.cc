// The service terminal in a window made too small and large again, on the test
// backend: with the exchange on the screen, and while the instrument streams
// lines of its own. The window shows the request for a larger window while
// small, the 25 x 80 cells of before once large again; a key typed blind never
// reaches the instrument; what the instrument sent meanwhile is shown and
// logged, and the log and the last screen are those of a run in which the
// window never changed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/test_platform.h"
#include "tests/support/window_trip.h"
#include "vx3servr/servr.h"

namespace {

namespace fs = std::filesystem;
using platform::TestPlatform;
using testing_support::WindowTrip;

constexpr int kCtrlQ = 17;

struct Outcome {
  int exitCode = -1;
  std::string exhausted;
  std::string sent;
  std::string log;
  platform::ScreenImage finalScreen{};
  std::vector<TestPlatform::WindowChange> changes;
  int dropped = 0;
};

// The lines the instrument streams on its own, 0.2 s apart from start.
void scheduleStream(platform::ScriptedPeer& peer, double start) {
  for (int i = 0; i < 40; ++i) {
    peer.sendAt(start + 0.2 * i,
                "T=" + std::to_string(20 + i) + " U=5.0" + std::to_string(i % 10) + "\r\n");
  }
}

// Keys and their answers, a trip with them on the screen; then a stream of 40
// lines from the instrument, with a trip while it comes; a last key; Ctrl+Q.
// The blind key is "s", which the instrument would answer.
Outcome runServr(const WindowTrip* trip) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("vx3servr_resize_" + std::to_string(rd()));
  fs::create_directories(dir);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  std::ofstream("PARVX3.CFG", std::ios::binary)
      << "  1                          Serial Communication Port Number [ 1 / 2 ]\r\n";

  TestPlatform plat;
  platform::ScriptedPeer peer;
  plat.setPeer(&peer);
  peer.addReply("\x10", "VX-3 ver. 3.05");
  peer.addReply("\x14\x12", "Diagnostic mode R");
  peer.addReply("\x14\x03", "Diagnostic mode off");
  peer.addReply("s", "S1,2");
  peer.addReply("a", "Auto range");
  peer.addReply("h", "High speed");
  peer.addReply("l", "Low speed");

  plat.typeWhenIdle("sahlsa");
  if (trip != nullptr) {
    testing_support::tripWhenIdle(plat, *trip, {'s'});
  }
  plat.doWhenIdle([&peer, trip](TestPlatform& p) {
    scheduleStream(peer, p.now() + 1);
    if (trip != nullptr) {
      testing_support::tripAt(p, *trip, p.now() + 2, p.now() + 6, {'s'});
    }
  });
  // After the stream (40 lines from 1 s on) the last key.
  plat.doWhenIdle([](TestPlatform& p) { p.pressKeyAt(p.now() + 10, 'h'); });
  plat.pressWhenIdle({kCtrlQ});

  Outcome out;
  try {
    out.exitCode = vx3servr::runVx3servr(plat);
  } catch (const platform::ScriptExhausted& e) {
    out.exhausted = e.reason;
  }
  out.sent = peer.sent();
  std::ifstream in(vx3servr::kLogFileName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  out.log = s.str();
  out.finalScreen = plat.screen();
  out.changes = plat.windowChanges();
  out.dropped = plat.keysDroppedInSmallWindow();
  fs::current_path(home);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return out;
}

std::string rowText(const platform::ScreenImage& cells, int row) {
  std::string text;
  for (int c = 0; c < platform::kScreenCols; ++c) {
    text += static_cast<char>(
        cells[static_cast<std::size_t>((row - 1) * platform::kScreenCols + c)].ch);
  }
  return text;
}

TEST(ServrResize, TheStreamComesBackCellForCellAndTheLogIsWhole) {
  const Outcome plain = runServr(nullptr);
  ASSERT_EQ(plain.exitCode, vx3servr::kExitNormal) << plain.exhausted;
  ASSERT_NE(plain.log.find("T=59 U=5.09\r\n"), std::string::npos) << plain.log;
  for (const WindowTrip& trip : testing_support::windowTrips()) {
    const Outcome run = runServr(&trip);
    EXPECT_EQ(run.exitCode, vx3servr::kExitNormal) << trip.label << ": " << run.exhausted;
    ASSERT_EQ(run.changes.size(), 4u) << trip.label;
    EXPECT_EQ(run.changes[0].before.row(12).substr(0, 12), "a Auto range")
        << trip.label << "\n"
        << testing_support::dumpShot(run.changes[0].before);
    EXPECT_TRUE(testing_support::cameBack(run.changes, 0, trip)) << trip.label << ", exchange";
    // The second trip came while the lines streamed in: some are on the screen.
    EXPECT_NE(testing_support::dumpShot(run.changes[2].before).find("T=2"), std::string::npos)
        << trip.label << "\n"
        << testing_support::dumpShot(run.changes[2].before);
    EXPECT_TRUE(testing_support::cameBack(run.changes, 2, trip)) << trip.label << ", stream";
    EXPECT_EQ(run.dropped, 2) << trip.label;
    EXPECT_EQ(run.sent, plain.sent) << trip.label;
    EXPECT_EQ(run.log, plain.log) << trip.label;
    EXPECT_TRUE(run.finalScreen == plain.finalScreen) << trip.label;
    for (int r = 1; r <= platform::kScreenRows; ++r) {
      EXPECT_EQ(rowText(run.finalScreen, r), rowText(plain.finalScreen, r))
          << trip.label << " row " << r;
    }
  }
}

}  // namespace
