// The test file layer against the rules of a power cut, and the durable helpers
// of files.h proven against it: a cut before any of their operations, in every
// mode, leaves the old or the new file, never a mixture.
#include "platform/test_file_layer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/files.h"
#include "tests/platform/posix_fixture.h"

namespace {

using namespace platform;

// Gives each test a directory that already holds OLD.TXT, with a recording layer placed over it.
// Tests work through fileLayer() or the files.h helpers, then ask layer_ what the disk would hold
// after a cut at a chosen point in the recorded operations.
class TestFileLayerTest : public testing_support::PosixDirTest {
 protected:
  void SetUp() override {
    PosixDirTest::SetUp();
    std::string err;
    // Written before the layer is installed, so these 10 bytes are not among its operations and
    // count as already on the disk in every state.
    ASSERT_TRUE(appendFileDurably(at("OLD.TXT"), "old text\r\n", &err)) << err;
    layer_ = std::make_unique<TestFileLayer>(dir);
    useFileLayer(layer_.get());
  }
  void TearDown() override {
    // The layer was handed over as a raw pointer, so it is taken out of use before it is destroyed
    // and before the base class cleans up.
    useFileLayer(nullptr);
    layer_.reset();
    PosixDirTest::TearDown();
  }
  // Every state that a cut before any operation from `from` on leaves, in every
  // mode and for a few variants.
  std::set<DiskState> statesFrom(std::size_t from) const {
    std::set<DiskState> states;
    // A cut is an index into the operations: cut k comes before operation k. The bound is
    // inclusive because a cut equal to ops().size() comes after the last one, so
    // statesFrom(ops().size()) still gives the states after everything is done.
    for (std::size_t cut = from; cut <= layer_->ops().size(); ++cut) {
      for (int mode = 0; mode < kCutModes; ++mode) {
        for (std::uint32_t variant = 0; variant < 6; ++variant) {
          states.insert(layer_->afterPowerCut({cut, static_cast<CutMode>(mode), variant}));
        }
      }
    }
    return states;
  }
  std::unique_ptr<TestFileLayer> layer_;
  std::string err_;
};

TEST_F(TestFileLayerTest, DataWrittenSinceTheLastSyncIsDroppedCutOrTorn) {
  LayerFile file;
  bool created = false;
  std::size_t written = 0;
  FileLayer& layer = fileLayer();
  ASSERT_TRUE(layer.open(at("OLD.TXT"), OpenMode::append, false, &file, &created, &err_));
  ASSERT_TRUE(layer.write(file, std::string(600, 'n'), &written, &err_)) << err_;
  // The open and the write lie before this cut and no sync does, so all 600 new bytes are still at
  // risk.
  const std::size_t cut = layer_->ops().size();
  EXPECT_EQ(layer_->afterPowerCut({cut, CutMode::dropUnsynced, 0}).at("OLD.TXT"), "old text\r\n");
  EXPECT_EQ(layer_->afterPowerCut({cut, CutMode::keepPrefix, 0}).at("OLD.TXT"),
            "old text\r\n" + std::string(300, 'n'));
  // The variant chooses how much of the unsynced data survives: half of it (300 bytes) for variant
  // 0 above, a single byte here.
  EXPECT_EQ(layer_->afterPowerCut({cut, CutMode::keepPrefix, 2}).at("OLD.TXT"), "old text\r\nn");
  // 610 bytes: the last sector is 512..609; it tears in its middle, after 49 bytes.
  const std::string torn = layer_->afterPowerCut({cut, CutMode::tearLastSector, 0}).at("OLD.TXT");
  // The 10 old bytes share the first sector, so 502 new bytes fill it and 49 more survive in the
  // second. The other 49 read as zeros, and the length stays 10 + 551 + 49 = 610.
  EXPECT_EQ(torn, "old text\r\n" + std::string(512 - 10 + 49, 'n') + std::string(49, '\0'));
  ASSERT_TRUE(layer.sync(file, SyncKind::full, &err_)) << err_;
  ASSERT_TRUE(layer.close(file, &err_)) << err_;
  for (int mode = 0; mode < kCutModes; ++mode) {
    EXPECT_EQ(
        layer_->afterPowerCut({layer_->ops().size(), static_cast<CutMode>(mode), 0}).at("OLD.TXT"),
        "old text\r\n" + std::string(600, 'n'));
  }
}

TEST_F(TestFileLayerTest, ANewNameIsOnTheDiskOnlyOnceItsDirectoryWasSynced) {
  LayerFile file;
  bool created = false;
  std::size_t written = 0;
  FileLayer& layer = fileLayer();
  ASSERT_TRUE(layer.open(at("NEW.VX3"), OpenMode::readWrite, true, &file, &created, &err_));
  EXPECT_TRUE(created);
  ASSERT_TRUE(layer.write(file, "record", &written, &err_));
  ASSERT_TRUE(layer.sync(file, SyncKind::full, &err_));
  ASSERT_TRUE(layer.close(file, &err_));
  // The full sync covered the file's contents but not its entry in the directory, so after a cut
  // the name would be missing.
  EXPECT_EQ(layer_->durableNow().count("NEW.VX3"), 0u);
  ASSERT_TRUE(layer.syncDirectory(dir, &err_));
  EXPECT_EQ(layer_->durableNow().at("NEW.VX3"), "record");
  ASSERT_TRUE(layer.unlink(at("NEW.VX3"), &err_));
  // Removing a name is a directory change too: until the next directory sync the file would be
  // back after a cut.
  EXPECT_EQ(layer_->durableNow().count("NEW.VX3"), 1u);
}

TEST_F(TestFileLayerTest, DataOfAFailedSyncIsLostEvenAfterALaterGoodSync) {
  LayerFile file;
  bool created = false;
  std::size_t written = 0;
  FileLayer& layer = fileLayer();
  ASSERT_TRUE(layer.open(at("OLD.TXT"), OpenMode::append, false, &file, &created, &err_));
  ASSERT_TRUE(layer.write(file, "lost\r\n", &written, &err_));
  // Operations are numbered from 0, so the current count is the index of the next one, the sync
  // below.
  layer_->failOperation(layer_->ops().size(), EIO);
  EXPECT_FALSE(layer.sync(file, SyncKind::full, &err_));
  EXPECT_NE(err_.find("Input/output error"), std::string::npos) << err_;
  // A good result here does not cover the earlier write: as on a real system, the failed sync may
  // have discarded the data, so repeating it proves nothing.
  ASSERT_TRUE(layer.sync(file, SyncKind::full, &err_));
  ASSERT_TRUE(layer.close(file, &err_));
  EXPECT_EQ(layer_->durableNow().at("OLD.TXT"), "old text\r\n");
}

TEST_F(TestFileLayerTest, ADirectoryMadeIsSyncedIntoItsParent) {
  ASSERT_TRUE(makeDirectories(at("DATA/SUB"), &err_)) << err_;
  ASSERT_TRUE(appendFileDurably(at("DATA/SUB/S1.TXT"), "block\r\n", &err_)) << err_;
  // The test syncs no directory itself, so these entries are durable only if the helpers synced
  // each parent.
  const DiskState state = layer_->durableNow();
  EXPECT_EQ(state.count("DATA/"), 1u);
  EXPECT_EQ(state.count("DATA/SUB/"), 1u);
  EXPECT_EQ(state.at("DATA/SUB/S1.TXT"), "block\r\n");
}

TEST_F(TestFileLayerTest, AReplacementLeavesTheOldOrTheNewFileAtEveryCut) {
  ASSERT_TRUE(replaceFileAtomically(at("PARVX3.CFG"), "first\r\n", &err_)) << err_;
  // Taken after the first replacement, so that the file exists in every state examined; an earlier
  // start would include states without it.
  const std::size_t from = layer_->ops().size();
  // 700 bytes span more than one 512-byte sector, so a torn or shortened file would differ from
  // both accepted contents.
  ASSERT_TRUE(replaceFileAtomically(at("PARVX3.CFG"), std::string(700, 's'), &err_)) << err_;
  std::set<std::string> seen;
  for (const DiskState& state : statesFrom(from)) {
    ASSERT_EQ(state.count("PARVX3.CFG"), 1u);
    const std::string& cfg = state.at("PARVX3.CFG");
    EXPECT_TRUE(cfg == "first\r\n" || cfg == std::string(700, 's')) << cfg.size();
    seen.insert(cfg);
  }
  // Both contents must turn up, which shows that the cuts fell on both sides of the replacement.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(TestFileLayerTest, ADurableAppendLeavesTheOldOrTheNewFileAtEveryCut) {
  const std::size_t from = layer_->ops().size();
  ASSERT_TRUE(appendFileDurably(at("OLD.TXT"), "new\r\n", &err_)) << err_;
  ASSERT_TRUE(appendFileDurably(at("S.TXT"), "made\r\n", &err_)) << err_;
  // Only the cut after the last operation is examined here: once the helpers have returned, both
  // appends must survive every mode.
  for (const DiskState& state : statesFrom(layer_->ops().size())) {
    EXPECT_EQ(state.at("OLD.TXT"), "old text\r\nnew\r\n");
    EXPECT_EQ(state.at("S.TXT"), "made\r\n");
  }
  bool sawOld = false;
  // These cuts start before the first append, so the old contents must be among them. S.TXT is not
  // looked up, as the earliest states do not have it yet.
  for (const DiskState& state : statesFrom(from)) {
    sawOld = sawOld || state.at("OLD.TXT") == "old text\r\n";
  }
  EXPECT_TRUE(sawOld);
}

TEST_F(TestFileLayerTest, AFullDiskTakesWhatFitsAndTheAppendIsCutBack) {
  // Room for "new" only: the append fails part way, and the helper has to cut the file back to its
  // 10 old bytes, both in the directory and on the disk.
  layer_->setSpaceLeft(3);
  EXPECT_FALSE(appendFileDurably(at("OLD.TXT"), "new block\r\n", &err_));
  EXPECT_NE(err_.find("No space left on device"), std::string::npos) << err_;
  std::string data;
  ASSERT_TRUE(readWholeFile(at("OLD.TXT"), 1000, &data, &err_)) << err_;
  EXPECT_EQ(data, "old text\r\n");
  EXPECT_EQ(layer_->durableNow().at("OLD.TXT"), "old text\r\n");
  layer_->setSpaceLeft(std::nullopt);
  // With the limit lifted, the same append must follow the old text directly, with no rest of the
  // failed one between them.
  ASSERT_TRUE(appendFileDurably(at("OLD.TXT"), "new block\r\n", &err_)) << err_;
  EXPECT_EQ(layer_->durableNow().at("OLD.TXT"), "old text\r\nnew block\r\n");
}

TEST_F(TestFileLayerTest, AStateIsRebuiltInADirectory) {
  ASSERT_TRUE(makeDirectories(at("D"), &err_)) << err_;
  // The explicit length keeps the zero byte and the "b" after it, which a plain literal would
  // lose.
  ASSERT_TRUE(appendFileDurably(at("D/A.VX3"), std::string("a\0b", 3), &err_)) << err_;
  const std::string copy = dir + "/copy";
  ASSERT_TRUE(TestFileLayer::materialize(layer_->durableNow(), copy, &err_)) << err_;
  std::string data;
  ASSERT_TRUE(readWholeFile(copy + "/D/A.VX3", 100, &data, &err_)) << err_;
  EXPECT_EQ(data, std::string("a\0b", 3));
  ASSERT_TRUE(readWholeFile(copy + "/OLD.TXT", 100, &data, &err_)) << err_;
  EXPECT_EQ(data, "old text\r\n");
}

}  // namespace
