// The printer of the real backend: an LPT1 file in the current directory, or lp
// found on the PATH (here a script that stands in for it).
#include "platform/printer_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/test_file_layer.h"
#include "tests/platform/posix_fixture.h"

namespace {

using namespace std::chrono_literals;
using platform::PosixPrinter;

class PrinterTest : public testing_support::PosixDirTest {
 protected:
  // bin goes in front of the old PATH, so a script placed there is found before an installed lp,
  // while the script itself still finds cat.
  void SetUp() override {
    PosixDirTest::SetUp();
    // Copied into a string, since setenv may invalidate the pointer that getenv gave.
    oldPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::string err;
    ASSERT_TRUE(platform::makeDirectories(at("bin"), &err)) << err;
    setenv("PATH", (at("bin") + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    PosixDirTest::TearDown();
  }
  // Puts an lp on the PATH that runs this shell script.
  void fakeLp(const std::string& script) {
    std::string err;
    ASSERT_TRUE(platform::replaceFileAtomically(at("bin/lp"), "#!/bin/sh\n" + script, &err));
    // The script needs its execute bit to be started as a program.
    ASSERT_EQ(chmod(at("bin/lp").c_str(), 0755), 0);
  }
  std::string file(const std::string& name) {
    std::string data;
    std::string err;
    EXPECT_TRUE(platform::readWholeFile(at(name), 1 << 20, &data, &err)) << err;
    return data;
  }
  void print(PosixPrinter& printer, const std::string& line) {
    std::string err;
    EXPECT_TRUE(printer.printLine(line, &err)) << err;
  }

 private:
  std::string oldPath_;
};

// Each run of the fake lp appends its input and an end mark.
constexpr const char* kQueue = "cat >> printed; echo '<end of job>' >> printed\n";

TEST_F(PrinterTest, LinesGoToAnLpt1FileWithCrLf) {
  std::string err;
  // The LPT1 file has to be there before the first line; the printer then writes to it with CR LF,
  // whereas lp gets LF alone.
  ASSERT_TRUE(platform::replaceFileAtomically("LPT1", "", &err)) << err;
  PosixPrinter printer;
  print(printer, "Series of 10");
  print(printer, "");
  EXPECT_EQ(file("LPT1"), "Series of 10\r\n\r\n");
}

// A printer file on a full disk takes a line whole or not at all, says why, and
// takes the lines again once there is room; what it printed is on the disk.
TEST_F(PrinterTest, AnLpt1FileOnAFullDiskTakesNoPartOfALine) {
  std::string err;
  ASSERT_TRUE(platform::replaceFileAtomically("LPT1", "", &err)) << err;
  platform::TestFileLayer layer(dir);
  platform::useFileLayer(&layer);
  PosixPrinter printer;
  print(printer, "Series of 10");
  // "X  1.2345" with CR LF needs 11 bytes, so 5 would hold a part of it; the file still has to
  // stay as it was.
  layer.setSpaceLeft(5);
  EXPECT_FALSE(printer.printLine("X  1.2345", &err));
  EXPECT_EQ(err, "The printer LPT1 does not take the lines (No space left on device)");
  EXPECT_EQ(file("LPT1"), "Series of 10\r\n");
  layer.setSpaceLeft(std::nullopt);
  print(printer, "X  1.2345");
  // The layer is a local of this test, so it is taken out of use before it is destroyed. The
  // checks made since it was installed are EXPECTs, which do not leave the test early.
  platform::useFileLayer(nullptr);
  EXPECT_EQ(file("LPT1"), "Series of 10\r\nX  1.2345\r\n");
  EXPECT_EQ(layer.durableNow().at("LPT1"), "Series of 10\r\nX  1.2345\r\n");
}

TEST_F(PrinterTest, ABlockOfLinesIsOnePrintJob) {
  fakeLp(kQueue);
  PosixPrinter printer;
  print(printer, "note");
  print(printer, "X  1.2345");
  print(printer, "");
  // finish ends the job's input, and only then does the script write its end mark. One mark after
  // three lines shows that one job took them.
  printer.finish();
  EXPECT_EQ(file("printed"), "note\nX  1.2345\n\n<end of job>\n");
}

TEST_F(PrinterTest, AJobEndsWhenNoLineCameForAWhile) {
  fakeLp(kQueue);
  PosixPrinter printer(50ms);
  print(printer, "first");
  ASSERT_TRUE(printer.jobDeadline().has_value());
  // The sleep outlasts the 50 ms given to the printer, so endIdleJob closes the first job and the
  // next line opens a second.
  std::this_thread::sleep_for(60ms);
  printer.endIdleJob();
  print(printer, "second");
  printer.finish();
  EXPECT_FALSE(printer.jobDeadline().has_value());
  EXPECT_EQ(file("printed"), "first\n<end of job>\nsecond\n<end of job>\n");
}

TEST_F(PrinterTest, AMissingPrinterIsReportedOnTheFirstLine) {
  fakeLp("echo 'lp: Error - No default destination.' >&2\nexit 1\n");
  PosixPrinter printer;
  std::string err;
  EXPECT_FALSE(printer.printLine("note", &err));
  EXPECT_EQ(err, "The print program lp failed (lp: Error - No default destination.)");
}

TEST_F(PrinterTest, AJobThatFailsAtItsEndIsReportedOnTheNextLine) {
  // This script reads its whole input before it fails, so the first line is accepted and the error
  // is kept for the next printLine; the script above quits at once and fails its own line.
  fakeLp("cat > /dev/null\necho 'lp: Error - The printer is not responding.' >&2\nexit 1\n");
  PosixPrinter printer;
  print(printer, "note");
  printer.finish();
  std::string err;
  EXPECT_FALSE(printer.printLine("next", &err));
  EXPECT_EQ(err, "The print program lp failed (lp: Error - The printer is not responding.)");
}

TEST_F(PrinterTest, AnLpt1LinkThatLeadsNowhereIsOneSentence) {
  ASSERT_EQ(symlink(at("no-such-device").c_str(), "LPT1"), 0);
  PosixPrinter printer;
  std::string err;
  EXPECT_FALSE(printer.printLine("note", &err));
  // rfind from position 0 tests only the start of the message; the system's reason in the brackets
  // is left open.
  EXPECT_EQ(err.rfind("The printer LPT1 cannot be opened (", 0), 0u) << err;
  EXPECT_EQ(err.back(), ')') << err;
  EXPECT_EQ(err.find("Printer"), std::string::npos) << err;
}

TEST_F(PrinterTest, NoLpOnThePath) {
  // PATH is now bin alone, and this test puts no script there.
  setenv("PATH", at("bin").c_str(), 1);
  PosixPrinter printer;
  std::string err;
  EXPECT_FALSE(printer.printLine("note", &err));
  EXPECT_EQ(err, "The print program lp is not installed");
}

}  // namespace
