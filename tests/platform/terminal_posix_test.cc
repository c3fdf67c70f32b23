// The real backend on a pseudo-terminal: a child process runs makePosixPlatform
// on the slave (an xterm as far as it knows), the test is the terminal on the
// master. It types key sequences and reads what the backend draws, and checks
// that the terminal's modes come back when the child ends, by F10, SIGTERM or a
// crash.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "platform/keys.h"
#include "platform/platform_posix.h"

namespace {

using namespace std::chrono_literals;
using platform::ScreenImage;

// What the child does once the backend is up. kPollFails: as kAtF10, with fewer
// descriptors allowed than the backend's wait polls, so that every poll() of it
// fails; the child first reports how long a wait of half a second took.
enum class ChildEnd { kAtF10, kNever, kAbort, kPollFails };

// The child: a screen with a smiling face (code 1) and a red "Hello", then every
// key is written to keyFd as a number and a line feed until F10.
[[noreturn]] void runChild(int keyFd, ChildEnd end) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::string err;
  auto p = platform::makePosixPlatform(&err);
  if (!p) {
    dprintf(keyFd, "error %s\n", err.c_str());
    _exit(2);
  }
  ScreenImage screen{};
  screen[0] = {.ch = 1, .color = 7};
  const std::string hello = "Hello";
  for (std::size_t i = 0; i < hello.size(); ++i) {
    screen[82 + i] = {.ch = static_cast<std::uint8_t>(hello[i]), .color = 12};
  }
  p->present(screen, 3, 1);
  dprintf(keyFd, "ready\n");
  if (end == ChildEnd::kAbort) {
    std::abort();
  }
  if (end == ChildEnd::kPollFails) {
    const rlimit few = {3, 3};
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) {
      _exit(4);
    }
    const auto before = std::chrono::steady_clock::now();
    p->waitForInput(0.5f);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - before);
    dprintf(keyFd, "waited %d\n", static_cast<int>(took.count()));
  }
  for (;;) {
    p->waitForInput(end == ChildEnd::kNever ? -1.0f : 5.0f);
    int key = 0;
    while (p->pollKey(&key)) {
      dprintf(keyFd, "%d\n", key);
      if (key == platform::kKeyF10) {
        screen[23 * 80] = {.ch = '*', .color = 15};
        p->present(screen, 24, 2);
        p.reset();
        _exit(0);
      }
    }
    p->present(screen, 3, 1);
  }
}

class TerminalTest : public ::testing::Test {
 protected:
  void start(ChildEnd end) {
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &size), 0);
    // The modes before the child takes the terminal: read after the fork they
    // may already be the child's.
    ASSERT_EQ(tcgetattr(slave, &original_), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(master_);
      close(keys[0]);
      if (login_tty(slave) != 0) {
        _exit(3);
      }
      runChild(keys[1], end);
    }
    close(slave);
    close(keys[1]);
    keyFd_ = keys[0];
    ASSERT_TRUE(awaitKeys("ready\n")) << keysSeen_;
    // The first screen may still be on its way through the pseudo-terminal, and
    // more of it than one read takes.
    readUntilQuiet();
  }
  void readUntilQuiet() {
    for (std::size_t before = output_.size() + 1; before != output_.size();) {
      before = output_.size();
      pump(100);
    }
  }
  void TearDown() override {
    if (child_ > 0 && !ended_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) {
      close(master_);
    }
    if (keyFd_ >= 0) {
      close(keyFd_);
    }
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads the terminal output and the child's key report until the report ends
  // with expected (or two seconds pass).
  bool awaitKeys(const std::string& expected) {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (keysSeen_.size() >= expected.size() &&
          keysSeen_.compare(keysSeen_.size() - expected.size(), expected.size(), expected) == 0) {
        return true;
      }
      pump(20);
    }
    return false;
  }
  // Moves what has arrived on the master and the key pipe into output_ and keysSeen_.
  void pump(int waitMs) {
    pollfd fds[2] = {{.fd = master_, .events = POLLIN, .revents = 0},
                     {.fd = keyFd_, .events = POLLIN, .revents = 0}};
    if (poll(fds, 2, waitMs) <= 0) {
      return;
    }
    char buffer[4096];
    if ((fds[0].revents & POLLIN) != 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if ((fds[1].revents & POLLIN) != 0) {
      ssize_t n = read(keyFd_, buffer, sizeof buffer);
      if (n > 0) {
        keysSeen_.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  // Waits for the child's end, draining its output; the wait status.
  int awaitEnd() {
    int status = -1;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      pump(10);
      if (waitpid(child_, &status, WNOHANG) == child_) {
        ended_ = true;
        pump(10);
        return status;
      }
      // A hung-up master polls ready at once; do not spin on it.
      std::this_thread::sleep_for(1ms);
    }
    return -1;
  }
  // The terminal is as it was before the child took it: echo, line editing,
  // signal keys and flow control as the pseudo-terminal started.
  void expectModesRestored() {
    termios now{};
    ASSERT_EQ(tcgetattr(master_, &now), 0);
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN),
              original_.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_EQ(now.c_iflag & (IXON | ICRNL), original_.c_iflag & (IXON | ICRNL));
    EXPECT_EQ(now.c_oflag & OPOST, original_.c_oflag & OPOST);
    EXPECT_NE(now.c_lflag & ECHO, 0u);
  }
  bool outputHas(const std::string& text) const { return output_.find(text) != std::string::npos; }

  pid_t child_ = -1;
  int master_ = -1;
  int keyFd_ = -1;
  bool ended_ = false;
  termios original_{};
  std::string output_;
  std::string keysSeen_;
};

TEST_F(TerminalTest, DrawsGlyphsAndPcColoursOnTheNormalScreen) {
  start(ChildEnd::kAtF10);
  EXPECT_TRUE(outputHas("\xe2\x98\xba")) << "the smiling face of code 1";
  // PC colour 12 (light red) is ANSI red 1 + 8.
  EXPECT_TRUE(std::regex_search(output_, std::regex("\x1b\\[91m(\x1b\\[[0-9;]*m)*Hello")))
      << testing::PrintToString(output_);
  // ncurses enters the alternate screen; the backend leaves it before drawing.
  std::size_t enter = output_.rfind("\x1b[?1049h");
  std::size_t leave = output_.rfind("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, leave);
  EXPECT_LT(leave, output_.find("Hello"));
  type("\x1b[21~");
  EXPECT_TRUE(awaitKeys("266\n"));
  int status = awaitEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectModesRestored();
}

TEST_F(TerminalTest, KeysArriveAsPlatformCodes) {
  start(ChildEnd::kAtF10);
  struct Case {
    const char* bytes;
    const char* keys;
  };
  const Case cases[] = {
      {"a", "97\n"},
      {"\r", "13\n"},
      {"\n", "13\n"},
      {"\x7f", "8\n"},
      {"\x08", "8\n"},
      {"\x03\x1a\x1c", "3\n26\n28\n"},                           // Ctrl+C, Ctrl+Z, Ctrl+\ are keys
      {"\x11\x13\x10\x14\x18\x19", "17\n19\n16\n20\n24\n25\n"},  // so are Ctrl+Q, S, P, T, X, Y
      {"\x1bOP", "257\n"},                                       // F1
      {"\x1b[20~", "265\n"},                                     // F9
      {"\x1bOA\x1bOD", "288\n290\n"},                            // Up, Left
      {"\x1b[5~\x1b[3~", "296\n295\n"},                          // Page Up, Delete
      {"\xc3\xa9", "130\n"},                                     // é in code page 437
      // A byte that is no UTF-8 costs itself alone, not the keys typed with it.
      {"\x82\x0a", "13\n"},
      {"\x82\x1b\x0a\x0a", "27\n13\n13\n"},
      {"\xfd\x3b", "59\n"},
      // Keys the PC gives as character 0 and a scan code: 0x200 + the scan code
      // (F11, Shift+F1, Ctrl+Up, Shift+Tab), Alt with a character 0x300 + it.
      {"\x1b[23~\x1b[1;2P", "645\n596\n"},
      {"\x1b[1;5A\x1b[Z", "653\n527\n"},
      {"\x1bx", "888\n"},
  };
  for (const Case& c : cases) {
    keysSeen_.clear();
    type(c.bytes);
    EXPECT_TRUE(awaitKeys(c.keys))
        << "typed " << testing::PrintToString(std::string(c.bytes)) << " got " << keysSeen_;
  }
  // A lone Esc is a key of its own after the short wait.
  keysSeen_.clear();
  type("\x1b");
  EXPECT_TRUE(awaitKeys("27\n")) << keysSeen_;
  type("\x1b[21~");
  EXPECT_TRUE(awaitKeys("266\n"));
  awaitEnd();
  expectModesRestored();
}

TEST_F(TerminalTest, TheLastScreenStaysWithTheCursorBelowIt) {
  start(ChildEnd::kAtF10);
  type("\x1b[21~");
  ASSERT_TRUE(awaitKeys("266\n"));
  awaitEnd();
  // The final picture reached the terminal, then no clearing and no switch of
  // screens followed; the cursor goes to the line after row 24 (index 24).
  std::size_t mark = output_.rfind('*');
  ASSERT_NE(mark, std::string::npos);
  std::string tail = output_.substr(mark);
  EXPECT_EQ(tail.find("\x1b[2J"), std::string::npos) << testing::PrintToString(tail);
  EXPECT_EQ(tail.find("\x1b[?1049h"), std::string::npos) << testing::PrintToString(tail);
  EXPECT_NE(tail.find("\x1b[25;1H"), std::string::npos) << testing::PrintToString(tail);
}

TEST_F(TerminalTest, ASmallWindowAsksForALargerOneAndARepaintFollows) {
  start(ChildEnd::kAtF10);
  winsize small{};
  small.ws_row = 20;
  small.ws_col = 70;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
  for (int i = 0; i < 100 && !outputHas("at least 80 x 25"); ++i) {
    pump(20);
  }
  EXPECT_TRUE(outputHas("Please make this window at least 80 x 25 (it is 70 x 20)"));
  output_.clear();
  type("x");  // typed blind: dropped
  pump(50);
  winsize big{};
  big.ws_row = 30;
  big.ws_col = 100;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &big), 0);
  for (int i = 0; i < 100 && !outputHas("Hello"); ++i) {
    pump(20);
  }
  EXPECT_TRUE(outputHas("Hello"));
  keysSeen_.clear();
  type("y");
  EXPECT_TRUE(awaitKeys("121\n")) << keysSeen_;
  EXPECT_EQ(keysSeen_, "121\n");
}

TEST_F(TerminalTest, SigtermRestoresTheTerminalAndEndsByTheSignal) {
  start(ChildEnd::kNever);
  ASSERT_EQ(kill(child_, SIGTERM), 0);
  int status = awaitEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  expectModesRestored();
}

TEST_F(TerminalTest, ACrashRestoresTheTerminalAndStillCrashes) {
  start(ChildEnd::kAbort);
  int status = awaitEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  expectModesRestored();
}

// A wait whose poll() fails keeps its time and still takes the keys, instead of
// returning at once to a caller that would ask again and again.
TEST_F(TerminalTest, AWaitWhosePollFailsKeepsItsTimeAndTakesTheKeys) {
  start(ChildEnd::kPollFails);
  keysSeen_.clear();
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (keysSeen_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pump(20);
  }
  int waited = -1;
  ASSERT_EQ(std::sscanf(keysSeen_.c_str(), "waited %d", &waited), 1) << keysSeen_;
  EXPECT_GE(waited, 490);
  keysSeen_.clear();
  type("a");
  EXPECT_TRUE(awaitKeys("97\n")) << keysSeen_;
  type("\x1b[21~");
  EXPECT_TRUE(awaitKeys("266\n")) << keysSeen_;
  int status = awaitEnd();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectModesRestored();
}

TEST(PosixPlatform, RefusesAnInputThatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int savedIn = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  std::string err;
  auto p = platform::makePosixPlatform(&err);
  dup2(savedIn, STDIN_FILENO);
  close(savedIn);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(err.find("terminal"), std::string::npos) << err;
}

}  // namespace
