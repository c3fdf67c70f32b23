#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/version.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sim_process.h"

namespace {

using namespace testing_support;

// The program is built with the rest of the tree; a test binary built alone
// has nothing to run.
#define REQUIRE_VX3SIM()                                     \
  if (!pathExists(vx3simPath())) {                           \
    GTEST_SKIP() << "vx3sim is not built: " << vx3simPath(); \
  }

TEST(Vx3sim, HelpListsOptionsAndControlCommands) {
  REQUIRE_VX3SIM();
  std::string out;
  ASSERT_EQ(runProgram(vx3simPath(), {"--help"}, &out), 0);
  EXPECT_NE(out.find("--time-scale X"), std::string::npos);
  EXPECT_NE(out.find("magnetize K [anti]"), std::string::npos);
  std::string none;
  EXPECT_EQ(runProgram(vx3simPath(), {"--port", "5"}, &none), 2);
}

TEST(Vx3sim, VersionIsTheSuitesOne) {
  REQUIRE_VX3SIM();
  std::string out;
  ASSERT_EQ(runProgram(vx3simPath(), {"--version"}, &out), 0);
  EXPECT_EQ(out, platform::versionText("vx3sim"));
}

TEST(Vx3sim, AnswersOnItsComLinkUntilQuit) {
  REQUIRE_VX3SIM();
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  const int pid = startProgram(vx3simPath(), {"--dir", dir, "--port", "2", "--holder", "manual"});
  ASSERT_GT(pid, 0);
  const std::string com = dir + "/COM2";
  const std::string ctl = dir + "/vx3sim.ctl";
  ASSERT_TRUE(waitForPath(com, 5) && waitForPath(ctl, 5));
  const int fd = openRawSerial(com);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(serialExchange(fd, "a", 2), "Auto range\r");
  EXPECT_EQ(controlCommand(ctl, "specimen 0 0 1"), "ok remanence 0 0 1");
  // Volume 10, gain 6.75, phase -36: z = 1 gives the moment pair (0, 10) in P1.
  EXPECT_EQ(serialExchange(fd, "g", 2), "GR3M* -0871 +1199 A3| 0.1%\r");
  // A port closed and opened again by the program keeps working.
  closeSerial(fd);
  const int again = openRawSerial(com);
  EXPECT_EQ(serialExchange(again, "h", 2), "High speed\r");
  EXPECT_EQ(controlCommand(ctl, "fault vanish"), "ok fault vanish armed");
  EXPECT_EQ(serialExchange(again, "\x10", 2), "VX-3A v");
  closeSerial(again);
  EXPECT_EQ(controlCommand(ctl, "quit"), "ok bye");
  EXPECT_EQ(awaitProgram(pid, 5), 0);
  EXPECT_FALSE(pathExists(com));
  EXPECT_FALSE(pathExists(ctl));
  removeTree(dir);
}

TEST(Vx3sim, EndsOnSigterm) {
  REQUIRE_VX3SIM();
  const std::string dir = makeTempDir();
  const int pid = startProgram(vx3simPath(), {"--dir", dir, "--pidfile", dir + "/pid"});
  ASSERT_TRUE(waitForPath(dir + "/pid", 5));
  EXPECT_EQ(stopProgram(pid), 0);
  EXPECT_FALSE(pathExists(dir + "/COM1"));
  EXPECT_FALSE(pathExists(dir + "/pid"));
  removeTree(dir);
}

// Starts that cannot be what was asked for end at once, with a sentence that
// names the fault and a non-zero status, and leave nothing behind.
TEST(Vx3sim, RefusesWhatItDoesNotTake) {
  REQUIRE_VX3SIM();
  const std::string dir = makeTempDir();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--bogus"}, 2, "vx3sim: unknown option --bogus (see --help)\n"},
      {{"--time-scale", "nan"}, 2, "vx3sim: --time-scale: wants a finite number, not 'nan'\n"},
      {{"--time-scale", "inf"}, 2, "vx3sim: --time-scale: wants a finite number, not 'inf'\n"},
      {{"--time-scale", "-2"}, 2, "vx3sim: --time-scale: must be 0 or more\n"},
      {{"demo"}, 2, "vx3sim: unexpected argument 'demo': vx3sim takes options only (see --help)\n"},
      {{"--dir", dir, "--pidfile", dir + "/no/such/dir/pid"},
       1,
       "vx3sim: pid file not written: Cannot create a temporary file for "},
      {{"ctl"}, 2, "vx3sim ctl: no command given\n"},
      {{"ctl", "--dir", dir, "status"}, 1, "vx3sim: ctl: no simulator answers at "},
  };
  for (const Case& c : cases) {
    std::string out;
    std::string err;
    EXPECT_EQ(runProgram(vx3simPath(), c.args, &out, &err), c.status) << c.says;
    EXPECT_EQ(err.substr(0, std::string(c.says).size()), c.says);
    EXPECT_EQ(out, "") << c.says;
  }
  EXPECT_FALSE(pathExists(dir + "/COM1"));
  EXPECT_FALSE(pathExists(dir + "/vx3sim.ctl"));
  removeTree(dir);
}

// A pid file that the disk cannot take (a file-size limit stands for the full
// disk) ends the start, and no empty or cut pid file is left to mislead.
TEST(Vx3sim, PidFileOnAFullDiskIsNotLeftHalf) {
  REQUIRE_VX3SIM();
  const std::string dir = makeTempDir();
  std::string out;
  std::string err;
  int status = 0;
  {
    const FileSizeLimit full(1);
    status = runProgram(vx3simPath(), {"--dir", dir, "--pidfile", dir + "/pid"}, &out, &err);
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.rfind("vx3sim: pid file not written: Cannot write ", 0), 0u) << err;
  EXPECT_FALSE(pathExists(dir + "/pid"));
  EXPECT_FALSE(pathExists(dir + "/COM1"));
  EXPECT_FALSE(pathExists(dir + "/vx3sim.ctl"));
  removeTree(dir);
}

// A device that vanishes leaves its COM link leading nowhere (as the operator's
// link to a USB adapter's by-id name), not at its pseudo-terminal, whose number
// the system soon gives to another program's terminal; replug brings it back.
TEST(Vx3sim, AVanishedDeviceLeavesItsLinkLeadingNowhere) {
  REQUIRE_VX3SIM();
  const std::string dir = makeTempDir();
  const int pid = startProgram(vx3simPath(), {"--dir", dir, "--time-scale", "0"});
  ASSERT_GT(pid, 0);
  const std::string com = dir + "/COM1";
  const std::string ctl = dir + "/vx3sim.ctl";
  ASSERT_TRUE(waitForPath(com, 30) && waitForPath(ctl, 30));
  const std::string device = std::filesystem::read_symlink(com).string();
  EXPECT_EQ(device.substr(0, 9), "/dev/pts/");
  const int fd = openRawSerial(com);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(controlCommand(ctl, "fault vanish"), "ok fault vanish armed");
  serialExchange(fd, "h", 2);
  std::error_code ec;
  for (int i = 0; i < 3000 && std::filesystem::read_symlink(com, ec) == device; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(std::filesystem::read_symlink(com, ec).string(), "vx3sim.unplugged");
  EXPECT_LT(openRawSerial(com), 0);
  closeSerial(fd);
  EXPECT_EQ(controlCommand(ctl, "replug"), "ok replugged");
  EXPECT_EQ(std::filesystem::read_symlink(com, ec).string().substr(0, 9), "/dev/pts/");
  const int again = openRawSerial(com);
  ASSERT_GE(again, 0);
  EXPECT_EQ(serialExchange(again, "h", 2), "High speed\r");
  closeSerial(again);
  EXPECT_EQ(controlCommand(ctl, "quit"), "ok bye");
  EXPECT_EQ(awaitProgram(pid, 30), 0);
  EXPECT_FALSE(pathExists(com));
  EXPECT_FALSE(pathExists(com + ".new"));
  removeTree(dir);
}

// Whether process pid still runs (a zombie has ended).
bool processRuns(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) {
    return false;
  }
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

// A program that does not end on SIGTERM (as a sanitizer build whose leak tracer
// hangs at exit) is killed after the grace time, and so is the process it
// started, which would otherwise spin on, orphaned.
TEST(SimProcess, AStopKillsWhatDoesNotEndAndItsChildren) {
  const std::string dir = makeTempDir();
  const std::string childFile = dir + "/child";
  const int pid = startProgram(
      "/bin/sh", {"-c", "trap '' TERM; sleep 100000 & echo $! >" + childFile + ".tmp; mv " +
                            childFile + ".tmp " + childFile + "; while :; do sleep 1; done"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitForPath(childFile, 30));
  int child = 0;
  std::ifstream(childFile) >> child;
  ASSERT_GT(child, 0);
  EXPECT_EQ(stopProgram(pid), -1);
  for (int i = 0; i < 3000 && processRuns(child); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(processRuns(child));
  if (processRuns(child)) {
    kill(child, SIGKILL);  // not left behind when the stop failed
  }
  removeTree(dir);
}

// "vx3sim ctl" is the client of the control socket: no other tool is needed.
TEST(Vx3sim, CtlSendsOneCommandAndFollowsTheTable) {
  REQUIRE_VX3SIM();
  const std::string dir = makeTempDir();
  {
    // Orvik's recovery table with the first four steps of mode A saved.
    std::ofstream t(dir + "/IARM6.TMP", std::ios::binary);
    t << "ROCK-1\r\n  2500    20\r\n 1 \r\n";
    for (int r = 1; r <= 12; ++r) {
      t << (r < 10 ? " " : "") << r
        << (r <= 4 ? "   27.50E-01  12.50E-02  50.00E-03  27.53E-01     3    1\r\n"
                   : "    0.00E+00   0.00E+00   0.00E+00   0.00E+00     0    0\r\n");
    }
  }
  const int pid = startProgram(vx3simPath(), {"--dir", dir, "--holder", "auto"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitForPath(dir + "/vx3sim.ctl", 5));
  std::string out;
  EXPECT_EQ(runProgram(vx3simPath(), {"ctl", "--dir", dir, "load", "standard"}, &out), 0);
  EXPECT_EQ(out, "ok load standard\n");
  out.clear();
  EXPECT_EQ(runProgram(vx3simPath(), {"ctl", "--dir=" + dir, "auto"}, &out), 0);
  EXPECT_EQ(out, "ok auto: step 5, direction 3\n");
  out.clear();
  EXPECT_EQ(runProgram(vx3simPath(), {"ctl", "--control", dir + "/vx3sim.ctl", "jump"}, &out), 1);
  EXPECT_EQ(out, "error unknown command 'jump' (try help)\n");
  EXPECT_EQ(controlCommand(dir + "/vx3sim.ctl", "quit"), "ok bye");
  EXPECT_EQ(awaitProgram(pid, 5), 0);
  removeTree(dir);
}

}  // namespace
