// iarmeval's outputs through the file layer: written whole or not at all, an
// earlier file kept when the disk is full or a sync fails, and written again
// once there is room; each output synced and renamed into a synced directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "iarmeval/design.h"
#include "platform/test_file_layer.h"
#include "tests/iarmeval/iarmeval_fixture.h"
#include "tests/iarmeval/run_fixture.h"

namespace iarmeval {
namespace {

namespace fs = std::filesystem;
using iarmeval_testing::crlf;
using iarmeval_testing::IarmevalRun;
using iarmeval_testing::Mat3;
using iarmeval_testing::specimenLine;

// A first run through the ordinary file layer fills a scratch directory, and its contents, kept as
// a map from relative path to bytes, become the reference for everything after it. The same
// arguments are then run again under a TestFileLayer with too little space or with failing syncs,
// and the directory must still equal the reference. A last run under a layer with no fault must
// give the same bytes, and that layer's list of operations shows the order of sync, rename and
// directory sync for each output.
const Mat3 simulated = {{{2.75, 0.125, 0.05}, {0.125, 2.5, -0.1}, {0.05, -0.1, 2.25}}};

class IarmevalOutputs : public IarmevalRun {
 protected:
  // Every file under the directory but the input, with its bytes.
  std::map<std::string, std::string> outputs() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      // args() writes F.DAT into this same directory, so it is left out by name. Whatever else
      // lies there enters the map, so a temporary piece left by a failed write makes the
      // comparison with the reference fail.
      if (entry.is_regular_file() && entry.path().filename() != "F.DAT") {
        all[fs::relative(entry.path(), dir_).string()] = read(entry.path().string());
      }
    }
    return all;
  }
  // Calling this also writes the input, so the test calls it once, before a test layer is
  // installed, and passes the same vector to each run; the runs then aim at the same output files.
  std::vector<std::string> args() {
    const std::string dat = write(
        "F.DAT", crlf(specimenLine("F-1", simulated, builtInDesign(6), true)) +
                     crlf(specimenLine("F-2", simulated, builtInDesign(3), true, " 000E+00")));
    return {dat,     "--csv",     path("out.csv"), "--magic",          path("magic"),
            "--svg", path("svg"), "--html",        path("report.html")};
  }
};

TEST_F(IarmevalOutputs, FullDiskOrFailedSyncKeepsTheEarlierFiles) {
  const std::vector<std::string> a = args();
  ASSERT_EQ(run(a), exitOk) << err_;
  const std::map<std::string, std::string> before = outputs();
  const std::vector<std::string> names = {"out.csv",       "magic/specimens.txt", "svg/F-1.svg",
                                          "svg/F-net.svg", "svg/F-pt.svg",        "report.html"};
  // Comparing the two maps would not show an output that was missing from both, so the names are
  // checked in the reference first.
  for (const std::string& name : names) {
    ASSERT_EQ(before.count(name), 1u) << name;
  }
  struct Fault {
    const char* what;
    // An empty optional sets no limit, which lets the last case fail by its syncs alone; 0 is a
    // real limit.
    std::optional<std::uint64_t> space;
    bool syncsFail;
    const char* reason;
  };
  const Fault faults[] = {
      {"full disk", 200, false, "No space left on device"},
      {"no room at all", 0, false, "No space left on device"},
      {"failing syncs", std::nullopt, true, "Input/output error"},
  };
  for (const Fault& f : faults) {
    platform::TestFileLayer layer(dir_.string());
    layer.setSpaceLeft(f.space);
    layer.setSyncsFail(f.syncsFail);
    platform::useFileLayer(&layer);
    const int status = run(a);
    // The layer is a local object, and the ASSERT below can leave the test early, so the pointer
    // is taken back right after the run.
    platform::useFileLayer(nullptr);
    EXPECT_EQ(status, exitNotEvaluated) << f.what;
    for (const std::string& name : names) {
      const std::string full = path(name);
      const std::size_t at = err_.find(full + " not written: ");
      ASSERT_NE(at, std::string::npos) << f.what << ": " << name << "\n" << err_;
      // The message is cut at its line end, so the reason and the promise to keep the file must
      // stand in this file's own line and not in another's.
      const std::string line = err_.substr(at, err_.find('\n', at) - at);
      EXPECT_NE(line.find(f.reason), std::string::npos) << line;
      EXPECT_NE(line.find("the earlier file is kept"), std::string::npos) << line;
    }
    EXPECT_EQ(outputs(), before) << f.what << ": every earlier file whole, no piece beside it";
  }
  // With room again everything is written, each file synced before its rename
  // and the directory synced after it.
  platform::TestFileLayer layer(dir_.string());
  platform::useFileLayer(&layer);
  const int status = run(a);
  platform::useFileLayer(nullptr);
  EXPECT_EQ(status, exitOk) << err_;
  EXPECT_EQ(outputs(), before);
  const auto& ops = layer.ops();
  for (const std::string& name : names) {
    const std::string full = path(name);
    // The rename is found by its target; its source is the temporary name, which the test learns
    // only from here.
    const auto rename = std::find_if(ops.begin(), ops.end(), [&](const platform::FileOp& op) {
      return op.kind == platform::FileOp::Kind::rename && op.to == full;
    });
    ASSERT_NE(rename, ops.end()) << name;
    // The search ends at the rename, so a sync recorded later does not count, and "not found" is
    // the rename's own position instead of ops.end().
    const auto sync = std::find_if(ops.begin(), rename, [&](const platform::FileOp& op) {
      return op.kind == platform::FileOp::Kind::sync && op.path == rename->path;
    });
    EXPECT_NE(sync, rename) << name << " renamed before it was synced";
    const auto dirSync = std::find_if(rename, ops.end(), [&](const platform::FileOp& op) {
      return op.kind == platform::FileOp::Kind::syncDirectory &&
             op.path == fs::path(full).parent_path().string();
    });
    EXPECT_NE(dirSync, ops.end()) << name << ": its directory was not synced";
  }
}

}  // namespace
}  // namespace iarmeval
