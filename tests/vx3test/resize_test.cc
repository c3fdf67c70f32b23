// The test terminal in a window made too small and large again, on the test
// backend: with its output scrolled up by the commands and their replies, and
// while a reply is awaited. The window shows the request for a larger window
// while small, the 25 x 80 cells of before once large again; a command typed
// blind is not sent, and the run ends with the screen and the bytes sent of a
// run in which the window never changed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "tests/support/window_trip.h"
#include "vx3test/vx3test.h"

namespace {

using platform::TestPlatform;
using testing_support::WindowTrip;

constexpr int kCtrlQ = 17;

const std::string kCfg =
    "  1   Serial port\r\n 10.00   Specimen volume\r\n"
    "  5.00   10.00   Standard magnetization and volume\r\n"
    "  6.75000E+00 -3.60000E+01  Gain and phase for high speed\r\n"
    "  7.15000E+01  9.00000E+01  Gain and phase for low speed\r\n";

struct Outcome {
  int exitCode = -1;
  std::string exhausted;
  std::string sent;
  platform::ScreenImage finalScreen{};
  std::vector<TestPlatform::WindowChange> changes;
  int dropped = 0;
};

// No printing; fourteen "a" and an "h", which scroll the output; a trip; "t"
// (time-out 10 s) answered after 3 s, with a trip while it is awaited; "h";
// Ctrl+Q. The blind key is "a", a command.
Outcome runVx3test(const WindowTrip* trip, double smallSeconds) {
  char pattern[] = "/tmp/vx3t-resize-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = dir + "/PARVX3T.CFG";
  std::string err;
  EXPECT_TRUE(platform::replaceFileAtomically(path, kCfg, &err)) << err;

  TestPlatform plat;
  platform::ScriptedPeer peer;
  plat.setPeer(&peer);
  peer.addReply("a", "Auto range");
  peer.addReply("h", "High speed");
  peer.addReply("\x1a", "Normal time");
  peer.addReply("t", "Ok", 3);
  peer.addRawReply("\x14\x03", "");
  peer.addRawReply("\x1b", "");

  plat.typeWhenIdle("n");
  plat.typeWhenIdle(std::string(14, 'a') + "h");
  if (trip != nullptr) {
    testing_support::tripWhenIdle(plat, *trip, {'a'});
  }
  plat.doWhenIdle([trip, smallSeconds](TestPlatform& p) {
    p.typeText("t");
    if (trip != nullptr) {
      testing_support::tripAt(p, *trip, p.now() + 1, p.now() + smallSeconds, {'a'});
    }
  });
  plat.typeWhenIdle("h");
  plat.pressWhenIdle({kCtrlQ});

  Outcome out;
  try {
    out.exitCode = vx3test::runVx3Test(plat, path);
  } catch (const platform::ScriptExhausted& e) {
    out.exhausted = e.reason;
  }
  out.sent = peer.sent();
  out.finalScreen = plat.screen();
  out.changes = plat.windowChanges();
  out.dropped = plat.keysDroppedInSmallWindow();
  EXPECT_TRUE(platform::removeFile(path, &err)) << err;
  rmdir(dir.c_str());
  return out;
}

TEST(Vx3testResize, ScrolledOutputAndAReplyWaitComeBackCellForCell) {
  const Outcome plain = runVx3test(nullptr, 0);
  ASSERT_EQ(plain.exitCode, 0) << plain.exhausted;
  for (double smallSeconds : {2.0, 40.0}) {
    for (const WindowTrip& trip : testing_support::windowTrips()) {
      const std::string label = std::string(trip.label) + ", small " +
                                std::to_string(static_cast<int>(smallSeconds)) + " s";
      const Outcome run = runVx3test(&trip, smallSeconds);
      EXPECT_EQ(run.exitCode, 0) << label << ": " << run.exhausted;
      ASSERT_EQ(run.changes.size(), 4u) << label;
      // The output has scrolled: the first command's line is gone, the last
      // reply sits on row 23 above the prompt.
      const auto& scrolled = run.changes[0].before;
      EXPECT_EQ(scrolled.row(23).substr(0, 32), "--> Enter command : h High speed")
          << label << "\n"
          << testing_support::dumpShot(scrolled);
      EXPECT_EQ(scrolled.row(24).substr(0, 20), "--> Enter command : ") << label;
      EXPECT_TRUE(testing_support::cameBack(run.changes, 0, trip)) << label << ", scrolled";
      EXPECT_EQ(run.changes[2].before.row(24).substr(0, 21), "--> Enter command : t")
          << label << "\n"
          << testing_support::dumpShot(run.changes[2].before);
      EXPECT_TRUE(testing_support::cameBack(run.changes, 2, trip)) << label << ", reply wait";
      EXPECT_EQ(run.dropped, 2) << label;
      // The reply came during the trip and was taken; the blind "a"s were not sent.
      EXPECT_EQ(run.sent, plain.sent) << label;
      EXPECT_TRUE(run.finalScreen == plain.finalScreen) << label;
      for (int r = 1; r <= platform::kScreenRows; ++r) {
        std::string got;
        std::string want;
        for (int c = 0; c < platform::kScreenCols; ++c) {
          const auto i = static_cast<std::size_t>((r - 1) * platform::kScreenCols + c);
          got += static_cast<char>(run.finalScreen[i].ch);
          want += static_cast<char>(plain.finalScreen[i].ch);
        }
        EXPECT_EQ(got, want) << label << " row " << r;
      }
    }
  }
}

}  // namespace
