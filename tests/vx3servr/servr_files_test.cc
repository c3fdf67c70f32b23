// VX3.txt on the test file layer: a disk that fills up in the middle of a stream
// and gets room again, one that stays full, and a power cut at every operation of
// a run that logs a stream: what the log's sync policy promises is on the disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/test_file_layer.h"
#include "platform/test_platform.h"
#include "vx3servr/servr.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCtrlQ = 17;
const std::string kCfgLine1 =
    "  1                          Serial Communication Port Number [ 1 / 2 ]\r\n";
// The run header on the test backend's clock (01-01-2025 10:00:00).
const std::string kHeader = "\r\n01-01-2025    10:00:00\r\n----------------------\r\n\r\n";
const std::string kStart = "VX-3 ver. 3.05\r\nDiagnostic mode R\r\n";
const std::string kEnd = "Diagnostic mode off\r\n";

// A run in a directory of its own, every file write through a test file layer.
class ServrFiles : public ::testing::Test {
 protected:
  ServrFiles() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("vx3servr_files_" + std::to_string(rd()));
    fs::create_directories(dir_);
    home_ = fs::current_path();
    fs::current_path(dir_);
    std::ofstream(dir_ / "PARVX3.CFG", std::ios::binary) << kCfgLine1;
    layer_ = std::make_unique<platform::TestFileLayer>(dir_.string());
    platform::useFileLayer(layer_.get());
    host_.setPeer(&peer_);
    peer_.addReply("\x10", "VX-3 ver. 3.05");
    peer_.addReply("\x14\x12", "Diagnostic mode R");
    peer_.addReply("\x14\x03", "Diagnostic mode off");
  }
  ~ServrFiles() override {
    platform::useFileLayer(nullptr);
    layer_.reset();
    fs::current_path(home_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string readLog() const {
    std::ifstream in(dir_ / vx3servr::kLogFileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Lines of the instrument from `from` on, one every period seconds, count of
  // them; the text they make.
  std::string streamLines(double from, double period, int count,
                          std::vector<double>* dueAt = nullptr) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      char line[40];
      std::snprintf(line, sizeof line, "L%05d 0123456789abcdefghij\r\n", i);
      const double t = from + i * period;
      peer_.sendAt(t, line);
      text += line;
      if (dueAt != nullptr) {
        dueAt->insert(dueAt->end(), std::string(line).size(), t);
      }
    }
    return text;
  }
  bool screenShows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (host_.screenRow(row).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  int run() {
    int code = -1;
    try {
      code = vx3servr::runVx3servr(host_);
    } catch (const platform::ScriptExhausted& e) {
      ADD_FAILURE() << "program did not end: " << e.reason;
    }
    return code;
  }

  fs::path dir_;
  fs::path home_;
  std::unique_ptr<platform::TestFileLayer> layer_;
  platform::TestPlatform host_;
  platform::ScriptedPeer peer_;
};

// The disk fills up in the middle of a stream and has room again two seconds
// later: the screen says the log is not written and that the exchange is kept,
// then that it is written again; VX3.txt holds the whole exchange, byte for
// byte, and what was on the disk before stays as it was.
TEST_F(ServrFiles, AFullDiskKeepsTheExchangeAndTheLogGoesOnWhenThereIsRoom) {
  const std::string stream = streamLines(5.0, 0.02, 300);
  bool filled = false;
  bool roomAgain = false;
  std::string durableAtFull;
  bool toldFull = false;
  bool toldKept = false;
  bool toldAgain = false;
  host_.whenPresented = [&](platform::TestPlatform& p) {
    if (!filled && p.now() >= 6.0) {
      filled = true;
      durableAtFull = layer_->durableNow().at(vx3servr::kLogFileName);
      layer_->setSpaceLeft(100);
    }
    if (filled && !roomAgain && p.now() >= 8.0) {
      roomAgain = true;
      layer_->setSpaceLeft(std::nullopt);
    }
    toldFull = toldFull || screenShows("### VX3.txt: ");
    toldKept = toldKept || screenShows("*** The exchange is kept and written when VX3.txt takes");
    toldAgain = toldAgain || screenShows("*** VX3.txt is written again");
  };
  host_.pressKeyAt(12.0, kCtrlQ);
  EXPECT_EQ(run(), vx3servr::kExitNormal);
  EXPECT_TRUE(filled && roomAgain);
  EXPECT_TRUE(toldFull);
  EXPECT_TRUE(toldKept);
  EXPECT_TRUE(toldAgain);
  const std::string log = readLog();
  EXPECT_EQ(log, kHeader + kStart + stream + kEnd);
  // What was on the disk when it filled is still there, unchanged.
  EXPECT_EQ(log.substr(0, durableAtFull.size()), durableAtFull);
  EXPECT_EQ(layer_->durableNow().at(vx3servr::kLogFileName), log);
}

// The disk fills up and stays full until Ctrl+Q: the end says how many bytes of
// the exchange could not be written and ends with a failure status; the file
// holds what it held, up to the last byte the disk took.
TEST_F(ServrFiles, ADiskThatStaysFullSaysWhatWasNotWritten) {
  const std::string stream = streamLines(5.0, 0.02, 100);
  std::size_t sizeAtFull = 0;
  host_.whenPresented = [&](platform::TestPlatform& p) {
    if (sizeAtFull == 0 && p.now() >= 6.0) {
      sizeAtFull = readLog().size();
      layer_->setSpaceLeft(0);
    }
  };
  host_.pressKeyAt(9.0, kCtrlQ);
  EXPECT_EQ(run(), vx3servr::kExitFailure);
  ASSERT_GT(sizeAtFull, 0u);
  const std::string whole = kHeader + kStart + stream + kEnd;
  const std::string log = readLog();
  EXPECT_EQ(log.size(), sizeAtFull);
  EXPECT_EQ(log, whole.substr(0, log.size()));
  const std::string told = "### " + std::to_string(whole.size() - log.size()) +
                           " bytes of the exchange could not be written to VX3.txt";
  EXPECT_TRUE(screenShows(told)) << told;
  EXPECT_EQ(layer_->durableNow().at(vx3servr::kLogFileName), log);
}

// A power cut at any moment of a run that logs a line-paced stream: whatever the
// disk does with what was not synced (drops it, keeps a part, tears its last
// sector), VX3.txt begins with the whole exchange up to 0.15 s before the cut,
// unchanged.
TEST_F(ServrFiles, APowerCutLosesAtMostTheLastSixthOfASecond) {
  std::vector<double> dueAt;
  const std::string stream = streamLines(5.0, 32 * 10.0 / 19200, 150, &dueAt);
  std::vector<double> opAt;
  layer_->beforeOperation = [&](std::size_t index) {
    opAt.resize(index + 1, host_.now());
    opAt[index] = host_.now();
  };
  host_.pressKeyAt(8.5, kCtrlQ);
  EXPECT_EQ(run(), vx3servr::kExitNormal);
  const std::string whole = kHeader + kStart + stream + kEnd;
  ASSERT_EQ(readLog(), whole);
  const std::size_t before = kHeader.size() + kStart.size();
  std::size_t cutsInStream = 0;
  for (std::size_t cut = 0; cut <= layer_->ops().size(); ++cut) {
    // The latest moment of the cut: when the operation it came before began.
    const double at = cut < opAt.size() ? opAt[cut] : host_.now();
    std::size_t promised = 0;
    if (at >= 5.0 && at < 8.0) {
      ++cutsInStream;
      promised = before;
      while (promised - before < dueAt.size() && dueAt[promised - before] <= at - 0.15) {
        ++promised;
      }
    }
    for (int mode = 0; mode < platform::kCutModes; ++mode) {
      for (std::uint32_t variant = 0; variant < 3; ++variant) {
        const platform::DiskState state =
            layer_->afterPowerCut({cut, static_cast<platform::CutMode>(mode), variant});
        const auto file = state.find(vx3servr::kLogFileName);
        if (promised == 0 && file == state.end()) {
          continue;  // before the log was made
        }
        ASSERT_NE(file, state.end()) << "cut before operation " << cut << " at " << at << " s";
        ASSERT_GE(file->second.size(), promised)
            << "cut before operation " << cut << " at " << at << " s, mode "
            << platform::cutModeName(static_cast<platform::CutMode>(mode));
        ASSERT_EQ(file->second.substr(0, promised), whole.substr(0, promised))
            << "cut before operation " << cut << " at " << at << " s";
      }
    }
  }
  // The stream's writes and syncs were all cut before, not only a few.
  EXPECT_GT(cutsInStream, 100u);
}

}  // namespace
