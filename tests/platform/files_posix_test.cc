// The files of the real backend on a temporary directory: durable writes that
// leave the old or the new content, never a mixture, also when the disk refuses
// the data (a file-size limit stands in for a full disk).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "tests/platform/posix_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

using namespace platform;
using testing_support::FileSizeLimit;

// Runs the file functions against real files in the fixture's temporary directory, then checks
// both the contents and the full directory listing, so that a forgotten temporary file shows up as
// well as a wrong byte. Failures are provoked with a file-size limit held in an inner block; the
// block must end before the contents are checked or further files written. The helpers write, read
// and entries go through the platform functions themselves, so a fault there can fail many tests
// at once.
class FilesTest : public testing_support::PosixDirTest {
 protected:
  void write(const std::string& name, const std::string& data) {
    std::string err;
    // ASSERT leaves just this helper, not the calling test, which goes on after a failed write.
    ASSERT_TRUE(replaceFileAtomically(at(name), data, &err)) << err;
  }
  std::string read(const std::string& name) {
    std::string data;
    std::string err;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller gets whatever data holds.
    EXPECT_TRUE(readWholeFile(at(name), 1 << 20, &data, &err)) << err;
    return data;
  }
  std::string err_;
  std::vector<std::string> entries() {
    std::vector<std::string> names;
    std::string err;
    EXPECT_TRUE(listDirectory(dir, &names, &err)) << err;
    return names;
  }
};

TEST_F(FilesTest, ReplaceCreatesAndReplacesWithoutLeavingTemporaries) {
  write("PARVX3.CFG", "first\r\n");
  EXPECT_EQ(read("PARVX3.CFG"), "first\r\n");
  write("PARVX3.CFG", "second, longer\r\n");
  EXPECT_EQ(read("PARVX3.CFG"), "second, longer\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"PARVX3.CFG"});
}

TEST_F(FilesTest, ReplaceKeepsTheModeOfTheOldFile) {
  write("IARM6.TMP", "old");
  // A mode set explicitly does not depend on the umask, so 0640 can be told from the mode a newly
  // made file would get.
  ASSERT_EQ(chmod(at("IARM6.TMP").c_str(), 0640), 0);
  write("IARM6.TMP", "new");
  struct stat st {};
  ASSERT_EQ(stat(at("IARM6.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FilesTest, FailedReplaceLeavesTheOldFile) {
  write("IARM6.TMP", "old contents");
  std::string err;
  {
    FileSizeLimit limit(100);
    // 1000 bytes against a limit of 100: the write breaks off partway. The old file must be
    // untouched, the error must name the target, and the partial copy must be gone from the
    // listing.
    EXPECT_FALSE(replaceFileAtomically(at("IARM6.TMP"), std::string(1000, 'x'), &err));
  }
  EXPECT_NE(err.find("IARM6.TMP"), std::string::npos) << err;
  EXPECT_EQ(read("IARM6.TMP"), "old contents");
  EXPECT_EQ(entries(), std::vector<std::string>{"IARM6.TMP"});
}

TEST_F(FilesTest, AppendAddsAtTheEndAndCreatesTheFile) {
  std::string err;
  ASSERT_TRUE(appendFileDurably(at("A.TXT"), "one\r\n", &err)) << err;
  ASSERT_TRUE(appendFileDurably(at("A.TXT"), "two\r\n", &err)) << err;
  EXPECT_EQ(read("A.TXT"), "one\r\ntwo\r\n");
}

TEST_F(FilesTest, FailedAppendCutsTheFileBackToItsFormerLength) {
  const std::string before(50, 'a');
  write("A.DAT", before);
  std::string err;
  {
    FileSizeLimit limit(100);
    // The file holds 50 bytes and the limit is 100, so 50 of the 80 new bytes fit before the write
    // stops. Those 50 have to be cut off again to get back to the former length.
    EXPECT_FALSE(appendFileDurably(at("A.DAT"), std::string(80, 'b'), &err));
    // A file the failed write would have made is not left behind, empty.
    EXPECT_FALSE(appendFileDurably(at("B.DAT"), std::string(120, 'b'), &err));
  }
  EXPECT_NE(err.find("B.DAT"), std::string::npos) << err;
  EXPECT_EQ(read("A.DAT"), before);
  EXPECT_EQ(entries(), std::vector<std::string>{"A.DAT"});
}

TEST_F(FilesTest, WriteAtOverwritesExtendsAndCreates) {
  std::string err;
  ASSERT_TRUE(writeAtDurably(at("R.VX3"), 0, "0123456789", &err)) << err;
  ASSERT_TRUE(writeAtDurably(at("R.VX3"), 3, "abc", &err)) << err;
  // Offset 10 is the length of the file, so this write extends it; the one before replaced bytes 3
  // to 5 and left the length alone.
  ASSERT_TRUE(writeAtDurably(at("R.VX3"), 10, "XY", &err)) << err;
  EXPECT_EQ(read("R.VX3"), "012abc6789XY");
}

TEST_F(FilesTest, FailedWriteAtPutsTheOldBytesBack) {
  const std::string before(90, 'a');
  write("R.VX3", before);
  std::string err;
  {
    FileSizeLimit limit(100);
    // Bytes 80..99 go out, then the limit stops the write.
    EXPECT_FALSE(writeAtDurably(at("R.VX3"), 80, std::string(40, 'b'), &err));
    // Checked before the next call, which reuses err for its own failure.
    EXPECT_NE(err.find("R.VX3"), std::string::npos) << err;
    EXPECT_FALSE(writeAtDurably(at("S.VX3"), 0, std::string(120, 'b'), &err));
  }
  EXPECT_EQ(read("R.VX3"), before);
  EXPECT_EQ(entries(), std::vector<std::string>{"R.VX3"});
}

TEST_F(FilesTest, SizesAndKindsOfEntries) {
  write("F.VX3", std::string(82, ' '));
  std::string err;
  ASSERT_TRUE(makeDirectories(at("D/E/F"), &err)) << err;
  std::uint64_t size = 0;
  ASSERT_TRUE(fileSize(at("F.VX3"), &size, &err)) << err;
  EXPECT_EQ(size, 82u);
  EXPECT_TRUE(fileExists(at("F.VX3")));
  // A directory does not count as an existing file, nor a file as an existing directory, so
  // neither check can stand in for the other.
  EXPECT_FALSE(fileExists(at("D")));
  EXPECT_TRUE(directoryExists(at("D/E/F")));
  EXPECT_FALSE(directoryExists(at("F.VX3")));
  EXPECT_FALSE(fileExists(at("MISSING")));
  EXPECT_FALSE(fileSize(at("MISSING"), &size, &err));
  EXPECT_NE(err.find("MISSING"), std::string::npos) << err;
}

TEST_F(FilesTest, ListingIsSortedWithoutDotEntries) {
  write("b.vx3", "");
  write("A.VX3", "");
  write("C.TXT", "");
  std::string err;
  ASSERT_TRUE(makeDirectories(at("SUB"), &err)) << err;
  // The order is by byte value, not alphabetical without case: capitals sort before small letters,
  // which puts b.vx3 after SUB. Subdirectories are listed like files.
  EXPECT_EQ(entries(), (std::vector<std::string>{"A.VX3", "C.TXT", "SUB", "b.vx3"}));
  std::vector<std::string> names;
  EXPECT_FALSE(listDirectory(at("NONE"), &names, &err));
}

TEST_F(FilesTest, RemoveAndRename) {
  write("OLD.TXT", "x");
  std::string err;
  ASSERT_TRUE(renameFile(at("OLD.TXT"), at("NEW.TXT"), &err)) << err;
  EXPECT_EQ(read("NEW.TXT"), "x");
  EXPECT_FALSE(fileExists(at("OLD.TXT")));
  ASSERT_TRUE(removeFile(at("NEW.TXT"), &err)) << err;
  EXPECT_TRUE(entries().empty());
  EXPECT_FALSE(removeFile(at("NEW.TXT"), &err));
  EXPECT_NE(err.find("NEW.TXT"), std::string::npos) << err;
}

TEST_F(FilesTest, WritableDirectoryLeavesNoProbeBehind) {
  EXPECT_TRUE(directoryWritable(dir));
  // Finding out whether the directory is writable must leave it as empty as before.
  EXPECT_TRUE(entries().empty());
  EXPECT_FALSE(directoryWritable(at("NONE")));
}

TEST_F(FilesTest, CurrentDirectoryIsTheTemporaryOne) {
  // The temporary directory's path may itself contain links, while the current directory is
  // reported resolved; realpath makes the two comparable. It allocates the result, which is freed
  // below.
  char* real = realpath(dir.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(currentDirectory(), real);
  free(real);
}

TEST_F(FilesTest, ReadingAMissingFileNamesIt) {
  std::string data;
  std::string err;
  EXPECT_FALSE(readWholeFile(at("PARVX3.CFG"), 1 << 20, &data, &err));
  EXPECT_NE(err.find("PARVX3.CFG"), std::string::npos) << err;
}

}  // namespace

// What may stand where a program's file is expected: only a regular file within
// the bound is read; a FIFO must not stall the reader and a device such as
// /dev/zero must not grow it without end.
TEST_F(FilesTest, WholeFileReaderTakesRegularFilesWithinTheBoundOnly) {
  // Nobody opens the FIFO for writing, so a plain blocking open for reading would hang the test
  // here instead of failing it.
  ASSERT_EQ(::mkfifo(at("FIFO").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", at("ZERO").c_str()), 0);
  // A relative link target is resolved from the directory of the link, so this reaches the FIFO
  // beside it. The type that counts is that of the target, as LINKED shows for a regular file.
  ASSERT_EQ(::symlink("FIFO", at("TOFIFO").c_str()), 0);
  ASSERT_EQ(::mkdir(at("DIR").c_str(), 0700), 0);
  // 100 bytes is exactly the bound used below and is still accepted; 101 is refused.
  write("EXACT", std::string(100, 'x'));
  write("LARGER", std::string(101, 'x'));
  write("EMPTY", "");
  ASSERT_EQ(::symlink("EXACT", at("LINKED").c_str()), 0);
  struct Case {
    const char* name;
    bool read;
    const char* errPart;
  };
  const Case cases[] = {
      {"EXACT", true, ""},
      {"EMPTY", true, ""},
      {"LINKED", true, ""},
      {"LARGER", false, "larger than 100 bytes"},
      {"FIFO", false, "not a regular file"},
      {"TOFIFO", false, "not a regular file"},
      {"ZERO", false, "not a regular file"},
      {"DIR", false, "not a regular file"},
      {"MISSING", false, "Cannot open"},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that the EMPTY case proves the old contents are replaced: its size must
    // come out as 0, not 3.
    std::string data = "old";
    std::string err;
    EXPECT_EQ(readWholeFile(at(c.name), 100, &data, &err), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(data.size(), std::string_view(c.name) == "EMPTY" ? 0u : 100u) << c.name;
    } else {
      EXPECT_NE(err.find(c.errPart), std::string::npos) << c.name << ": " << err;
      EXPECT_NE(err.find(c.name), std::string::npos) << c.name << ": " << err;
    }
  }
}

TEST_F(FilesTest, WholeFileReaderRefusesAnUnreadableFile) {
  // Root is not held back by permission bits, so the refusal could not be seen.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads a file of mode 000";
  }
  write("LOCKED", "data");
  ASSERT_EQ(::chmod(at("LOCKED").c_str(), 0), 0);
  std::string data;
  std::string err;
  EXPECT_FALSE(readWholeFile(at("LOCKED"), 100, &data, &err));
  EXPECT_NE(err.find("LOCKED"), std::string::npos) << err;
}

TEST_F(FilesTest, LeftoversOfAnInterruptedReplacementAreRemovedAndNothingElse) {
  write("PARVX3.CFG", "constants");
  // A leftover is the target's own name, a dot and exactly six letters or digits. The first two
  // names fit; the others have three characters, seven, a hyphen, or another file's name in front.
  for (const char* name : {"PARVX3.CFG.Ab12Cd", "PARVX3.CFG.zzzzzz", "PARVX3.CFG.BAK",
                           "PARVX3.CFG.Ab12Cd7", "PARVX3.CFG.Ab-2Cd", "OTHER.CFG.Ab12Cd"}) {
    ASSERT_TRUE(appendFileDurably(at(name), "x", &err_)) << err_;
  }
  // The suffix dir123 has the right form, but the entry is a directory and must stay.
  ASSERT_EQ(::mkdir(at("PARVX3.CFG.dir123").c_str(), 0700), 0);
  EXPECT_TRUE(removeStaleReplacements(at("PARVX3.CFG"), &err_)) << err_;
  EXPECT_EQ(entries(), (std::vector<std::string>{"OTHER.CFG.Ab12Cd", "PARVX3.CFG",
                                                 "PARVX3.CFG.Ab-2Cd", "PARVX3.CFG.Ab12Cd7",
                                                 "PARVX3.CFG.BAK", "PARVX3.CFG.dir123"}));
  EXPECT_EQ(read("PARVX3.CFG"), "constants");
  // A relative name is looked for in the current directory.
  ASSERT_TRUE(appendFileDurably(at("IARM6.TMP.q1w2e3"), "x", &err_)) << err_;
  EXPECT_TRUE(removeStaleReplacements("IARM6.TMP", &err_)) << err_;
  EXPECT_FALSE(fileExists(at("IARM6.TMP.q1w2e3")));
}
