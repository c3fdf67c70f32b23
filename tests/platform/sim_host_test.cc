// The simulator's host on the real system: descriptor flags, the control channel's
// time-outs and the stop signals. Each failure that can be provoked is reported,
// not passed over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/control.h"
#include "platform/fd_io.h"
#include "platform/signals_posix.h"
#include "tests/support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(DescriptorFlags, ANonBlockingDescriptorAlsoClosesOnExec) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string err;
  ASSERT_TRUE(platform::makeNonBlocking(fds[0], true, &err)) << err;
  ASSERT_TRUE(platform::makeNonBlocking(fds[1], false, &err)) << err;
  EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(fds[1], F_GETFD) & FD_CLOEXEC, 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(DescriptorFlags, ADescriptorThatRefusesIsReported) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  std::string err;
  EXPECT_FALSE(platform::makeNonBlocking(fds[0], true, &err));
  EXPECT_EQ(err, "fcntl O_NONBLOCK: " + platform::errorText(EBADF));
}

class ControlChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::makeTempDir();
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/vx3sim.ctl";
    std::string err;
    // A simulator that listens and never answers: nobody takes its lines.
    ASSERT_TRUE(platform::openControl(&control_, path_, &err)) << err;
  }
  void TearDown() override {
    platform::closeControl(&control_);
    testing_support::removeTree(dir_);
  }
  std::string dir_;
  std::string path_;
  platform::ControlSocket control_;
};

TEST_F(ControlChannel, AClientGivesUpOnASilentSimulatorAtItsTimeOut) {
  std::string answer;
  std::string err;
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(platform::sendControlLine(path_, "status", 0.2, &answer, &err));
  EXPECT_EQ(err, path_ + ": no answer in time");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST_F(ControlChannel, ATimeOutTheSocketRefusesIsReportedNotWaitedForEver) {
  std::string answer;
  std::string err;
  // Half a second before now: the socket takes no such time-out.
  EXPECT_FALSE(platform::sendControlLine(path_, "status", -0.5, &answer, &err));
  EXPECT_EQ(err.rfind(path_ + ": setsockopt time-out: ", 0), 0u) << err;
}

TEST_F(ControlChannel, TheAnsweredLineComesBackWithoutItsLineFeed) {
  // The client runs in a child; the simulator's side answers here.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string answer;
    std::string err;
    const bool ok = platform::sendControlLine(path_, "status", 30, &answer, &err);
    _exit(ok && answer == "ok fine" ? 0 : 1);
  }
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
  bool answered = false;
  while (!answered && Clock::now() < limit) {
    pollfd fd = {control_.listenFd, POLLIN, 0};
    poll(&fd, 1, 50);
    for (const platform::ControlLine& line : platform::takeControlLines(control_)) {
      EXPECT_EQ(line.text, "status");
      platform::answerControl(control_, line.fd, "ok fine");
      answered = true;
    }
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// In a child, as the handlers stay for the rest of the process: a SIGTERM held
// back until the wait is taken inside it, ends it and is noted.
TEST(StopSignals, ASigtermEndsTheWaitAndIsNoted) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string err;
    if (!platform::catchStopSignals(&err)) {
      _exit(2);
    }
    int quiet[2];
    if (pipe(quiet) != 0 || kill(getpid(), SIGTERM) != 0 || platform::stopSignalled()) {
      _exit(3);
    }
    pollfd fd = {quiet[0], POLLIN, 0};
    const int ready = platform::pollUntilStopSignal(&fd, 1, 60);
    _exit(ready < 0 && platform::stopSignalled() ? 0 : 4);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
