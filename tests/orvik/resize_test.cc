// ORVIK in a window made too small and large again, on the test backend: at the
// main menu, with the question on row 23, at a line entry with a part typed and
// during a running measurement. Each time the window shows the request for a
// larger window while small, the 25 x 80 cells of before once large again, the
// keys typed meanwhile are lost, and the run goes on to the files and the screen
// of a run in which the window never changed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/parameter_file.h"
#include "orvik/main_loop.h"
#include "orvik/termination.h"
#include "platform/keys.h"
#include "platform/test_platform.h"
#include "sim/sim_config.h"
#include "tests/support/sim_peer.h"
#include "tests/support/window_trip.h"

namespace {

namespace fs = std::filesystem;
using platform::TestPlatform;
using testing_support::WindowTrip;

std::vector<int> keys(const std::string& text) {
  std::vector<int> k;
  for (char c : text) {
    k.push_back(c == '\n' ? platform::kKeyEnter : static_cast<unsigned char>(c));
  }
  return k;
}
std::vector<int> fkey(int n) {
  return {platform::kKeyF1 + n - 1};
}

// A calibrated VX-3A on the automatic holder, as the simulator is by default.
std::string cfgText() {
  config::ParameterSet p;
  p.orientationRead = {12, 0, 12, 90};
  p.orientation = p.orientationRead;
  p.specimenVolume = 10;
  p.calStdMagnetization = 10;
  p.calStdVolume = 10;
  p.gainHigh = 6.75f;
  p.phaseHigh = -36;
  p.gainLow = 71.5f;
  p.phaseLow = 73.5f;
  return config::parameterFileText(p);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a run left: its end, the files of its directory, the last screen and
// the changes of the window.
struct Outcome {
  int exitCode = -1;
  std::string exhausted;
  std::map<std::string, std::string> files;
  platform::ScreenImage finalScreen{};
  std::vector<TestPlatform::WindowChange> changes;
  int dropped = 0;
};

// One run in a directory of its own: start with data files SIZE, the menu,
// F10 answered N, the volume entered as 12, a specimen measured in its first
// direction and saved, F10 Y. With a trip, the window goes small and large
// again at the menu, the question, the entry and while position 1 is measured
// (small for smallSeconds then).
Outcome runOrvik(const WindowTrip* trip, double smallSeconds = 5) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("orvik_resize_" + std::to_string(rd()));
  fs::create_directories(dir);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  std::ofstream("PARVX3.CFG", std::ios::binary) << cfgText();

  sim::SimConfig config;
  config.timeScale = 1;  // a measurement takes its time
  testing_support::SimPeer instrument(config);
  TestPlatform plat;
  plat.setPeer(&instrument);
  const auto step = [&plat](std::vector<int> k) { plat.pressWhenIdle(std::move(k)); };
  const auto tripHere = [&plat, trip](std::vector<int> blind) {
    if (trip != nullptr) {
      testing_support::tripWhenIdle(plat, *trip, std::move(blind));
    }
  };
  step(keys(" "));
  step(keys("\n"));
  step(keys("SIZE\n"));
  step(keys(" "));
  tripHere(fkey(10));  // the main menu; F10 typed blind must not ask to close
  step(fkey(10));
  tripHere(keys("y"));  // the question on row 23; a blind Y must not close
  step(keys("n"));
  step(fkey(4));
  step(keys("1"));
  tripHere(keys("5"));  // the volume half typed; the 5 is lost
  step(keys("2\n"));
  step(fkey(1));
  step(keys("ROCK1\n"));
  step(keys("100\n"));
  step(keys("50\n"));
  step(keys("\n"));
  step(keys("n"));
  // The automatic sequence starts; a trip while position 1 is measured, with
  // Esc typed blind.
  step(fkey(1));
  bool measuring = false;
  plat.whenPresented = [trip, smallSeconds, &measuring](TestPlatform& p) {
    if (trip != nullptr && !measuring &&
        p.screenRow(1).find("P1 IS RUNNING") != std::string::npos) {
      measuring = true;
      testing_support::tripAt(p, *trip, p.now() + 1, p.now() + smallSeconds, {platform::kKeyEsc});
    }
  };
  step(fkey(8));
  step(fkey(10));
  step(keys("y"));

  Outcome out;
  try {
    out.exitCode = orvik::runOrvik(plat);
  } catch (const platform::ScriptExhausted& e) {
    out.exhausted = e.reason;
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    out.files[entry.path().filename().string()] = readFile(entry.path());
  }
  out.finalScreen = plat.screen();
  out.changes = plat.windowChanges();
  out.dropped = plat.keysDroppedInSmallWindow();
  fs::current_path(home);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return out;
}

std::string rowOf(const platform::ScreenImage& cells, int row) {
  std::string text;
  for (int c = 0; c < platform::kScreenCols; ++c) {
    text += static_cast<char>(
        cells[static_cast<std::size_t>((row - 1) * platform::kScreenCols + c)].ch);
  }
  return text;
}

TEST(OrvikResize, EveryKindOfScreenComesBackCellForCell) {
  const Outcome plain = runOrvik(nullptr);
  ASSERT_EQ(plain.exitCode, orvik::kExitNormal) << plain.exhausted;
  ASSERT_TRUE(plain.changes.empty());
  // The run measured and saved: one record, its text block, the new volume.
  ASSERT_EQ(plain.files.count("SIZE.VX3"), 1u);
  EXPECT_EQ(plain.files.at("SIZE.VX3").size(), 82u);
  EXPECT_NE(plain.files.at("SIZE.TXT").find("ROCK1"), std::string::npos);
  EXPECT_NE(plain.files.at("PARVX3.CFG").find(" 12.00 "), std::string::npos);

  struct Screen {
    const char* kind;
    int row;  // a row that shows what kind of screen it is
    const char* text;
  };
  const Screen screens[] = {
      {"main menu", 1, " --> Select Function Key"},
      {"question on row 23", 23, "   --> Sure to close [Y/N] ?"},
      {"line entry", 20, " Enter specimen volume [ccm] ? 1"},
      {"running measurement", 1, "*** P1 IS RUNNING"},
  };
  // Small for 60 s while position 1 is measured: longer than its reply takes.
  for (double smallSeconds : {5.0, 60.0}) {
    for (const WindowTrip& trip : testing_support::windowTrips()) {
      const std::string label = std::string(trip.label) + ", small " +
                                std::to_string(static_cast<int>(smallSeconds)) + " s";
      const Outcome run = runOrvik(&trip, smallSeconds);
      EXPECT_EQ(run.exitCode, orvik::kExitNormal) << label << ": " << run.exhausted;
      ASSERT_EQ(run.changes.size(), 2 * std::size(screens)) << label;
      for (std::size_t k = 0; k < std::size(screens); ++k) {
        const auto& before = run.changes[2 * k].before;
        EXPECT_NE(before.row(screens[k].row).find(screens[k].text), std::string::npos)
            << label << ", " << screens[k].kind << ":\n"
            << testing_support::dumpShot(before);
        EXPECT_TRUE(testing_support::cameBack(run.changes, 2 * k, trip))
            << label << ", " << screens[k].kind;
      }
      // F10, Y, 5 and Esc were typed blind; none of them did anything.
      EXPECT_EQ(run.dropped, 4) << label;
      // The measurement ended as it would have, the files are those of the run
      // with the window never changed, and so is the last screen.
      EXPECT_EQ(run.files, plain.files) << label;
      for (int r = 1; r <= platform::kScreenRows; ++r) {
        EXPECT_EQ(rowOf(run.finalScreen, r), rowOf(plain.finalScreen, r)) << label << " row " << r;
      }
      EXPECT_TRUE(run.finalScreen == plain.finalScreen) << label;
    }
  }
}

}  // namespace
