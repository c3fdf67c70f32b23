#include <gtest/gtest.h>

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

}  // namespace
