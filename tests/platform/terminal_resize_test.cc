// The real backend in a window made too small and large again: a child process
// draws a picture through makePosixPlatform on a pseudo-terminal; the test reads
// its output into a small terminal of its own (the control sequences the screen
// writer and ncurses send to an xterm) and changes the size of the
// pseudo-terminal as a window manager does. The test's terminal behaves as tmux
// does: a window made lower pushes its top lines into the history and a window
// made higher brings them back, a narrower one keeps the cut-off columns and
// shows them again when it is wider. It may also take its new size late, after
// part of the program's first picture has come. After each change the cells
// (characters and colours) and the cursor must be the program's picture.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/platform_posix.h"
#include "platform/window.h"
#include "tests/support/xterm_emulator.h"

namespace {

using namespace std::chrono_literals;
using platform::kScreenCols;
using platform::kScreenRows;
using platform::ScreenCell;
using platform::ScreenImage;

// --- The program's pictures: picture(n) shows lines n.. of a long text in rows
// 3..22 (one more n scrolls that band up by one row), with a fixed head and
// foot; every row has colours of its own, glyphs of every kind, and some fill
// the last column.
ScreenImage picture(int n) {
  ScreenImage cells{};
  const auto put = [&cells](int row, int col, std::string_view text, std::uint8_t color) {
    for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) <= kScreenCols; ++i) {
      cells[static_cast<std::size_t>((row - 1) * kScreenCols + col - 1) + i] =
          ScreenCell{.ch = static_cast<std::uint8_t>(text[i]), .color = color};
    }
  };
  put(1, 1, " --> Select Function Key", 7);
  put(1, 70, "High speed", 10);
  put(2, 1, std::string(80, '\xc4'), 0x1F);  // a full row of line drawing
  for (int row = 3; row <= 22; ++row) {
    const int line = row - 3 + n;
    char text[96];
    std::snprintf(text, sizeof text, "\xb3 line %03d \x01 caf\x82 \xb2\xb1 %-52s\xb3", line,
                  std::string(static_cast<std::size_t>(line % 40), '*').c_str());
    const auto color = static_cast<std::uint8_t>((line % 16) | ((line / 3 % 8) << 4));
    put(row, 1, text, color);
  }
  put(23, 1, " --> Check the set parameters", 7);
  put(23, 52, "   --> Sure to close [Y/N] ?", 15);
  put(25, 1, " 1 MEAS  2 MMode 3 MDir  4 SVol  5  CAL  6  Std  7 HType 8 Speed 9 CORR 10 Exit",
      0x30);
  return cells;
}
constexpr int kCursorRow = 23;
constexpr int kCursorCol = 80;

// The child: picture 0, then the next picture at each "n", until F10.
[[noreturn]] void runChild(int reportFd, const char* locale) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", locale, 1);
  std::string err;
  auto p = platform::makePosixPlatform(&err);
  if (!p) {
    dprintf(reportFd, "error %s\n", err.c_str());
    _exit(2);
  }
  int n = 0;
  p->present(picture(n), kCursorRow, kCursorCol);
  dprintf(reportFd, "ready\n");
  // The picture after the bell, which stays.
  std::optional<ScreenImage> rang;
  for (;;) {
    p->waitForInput(-1.0f);
    int key = 0;
    while (p->pollKey(&key)) {
      if (key == platform::kKeyF10) {
        p.reset();
        _exit(0);
      }
      if (key == 'n') {
        ++n;
      }
      if (key == 'b') {
        // Two texts of one colour with the bell between them.
        ScreenImage cells = picture(n);
        const auto put = [&cells](int col, std::string_view text) {
          for (std::size_t i = 0; i < text.size(); ++i) {
            cells[static_cast<std::size_t>(23 * kScreenCols + col - 1) + i] =
                ScreenCell{.ch = static_cast<std::uint8_t>(text[i]), .color = 10};
          }
        };
        put(1, "Normal");
        p->present(cells, 24, 7);
        p->ringBell();
        put(7, " time");
        p->present(cells, 24, 12);
        rang = cells;
        dprintf(reportFd, "rang\n");
        continue;
      }
      dprintf(reportFd, "key %d\n", key);
    }
    if (rang) {
      p->present(*rang, 24, 12);
    } else {
      p->present(picture(n), kCursorRow, kCursorCol);
    }
  }
}

// The child for a terminal that takes no output: picture 0, then on "g" kStallPasses
// pictures that differ in every row of the band, as fast as it can, with a bell
// after the last; it reports its passes as it goes and "done" at the end. A screen
// write that blocked on the full pseudo-terminal would keep it from "done".
constexpr int kStallPasses = 400;
constexpr int kStallStride = 21;  // more than the band's rows: each row drawn again
constexpr int kStallLast = kStallPasses * kStallStride;

[[noreturn]] void runStallChild(int reportFd, const char* locale) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", locale, 1);
  std::string err;
  auto p = platform::makePosixPlatform(&err);
  if (!p) {
    dprintf(reportFd, "error %s\n", err.c_str());
    _exit(2);
  }
  // The end's last picture waits half a second for a terminal that takes nothing.
  platform::setTerminalStallLimitMs(500);
  p->present(picture(0), kCursorRow, kCursorCol);
  dprintf(reportFd, "ready\n");
  for (;;) {
    p->waitForInput(-1.0f);
    int key = 0;
    while (p->pollKey(&key)) {
      if (key == platform::kKeyF10) {
        p.reset();
        _exit(0);
      }
      if (key != 'g') {
        continue;
      }
      for (int pass = 1; pass <= kStallPasses; ++pass) {
        p->present(picture(pass * kStallStride), kCursorRow, kCursorCol);
        if (pass % 100 == 0) {
          dprintf(reportFd, "pass %d\n", pass);
        }
      }
      p->ringBell();
      dprintf(reportFd, "done\n");
    }
  }
}

using xterm::Cell;
using xterm::pcColour;
using xterm::Terminal;

// The glyph a picture cell must show: on a UTF-8 terminal its own; without
// UTF-8, ASCII as itself, the line drawing of the pictures through the
// terminal's line-drawing set, and '?' for the rest.
char32_t glyphOf(std::uint8_t code, bool utf8) {
  if (code == 0 || (code >= 7 && code <= 13)) {
    return U' ';
  }
  if (utf8) {
    return platform::cp437Glyph(code);
  }
  if (code >= 32 && code < 127) {
    return code;
  }
  switch (code) {
  case 0xB3:
    return U'\u2502';
  case 0xC4:
    return U'\u2500';
  case 0xB1:
  case 0xB2:
    return U'\u2592';
  default:
    return U'?';
  }
}

// Where the terminal differs from the picture and its cursor; empty when not.
std::string difference(const Terminal& t, const ScreenImage& want, bool utf8) {
  for (int r = 1; r <= t.rows(); ++r) {
    for (int c = 1; c <= t.cols(); ++c) {
      const Cell& got = t.cell(r, c);
      if (r > kScreenRows || c > kScreenCols) {
        if (!(got.ch == U' ' && pcColour(got) == 7)) {
          return "cell " + std::to_string(r) + "," + std::to_string(c) + " outside the picture";
        }
        continue;
      }
      const ScreenCell& cell = want[static_cast<std::size_t>((r - 1) * kScreenCols + c - 1)];
      if (got.ch != glyphOf(cell.ch, utf8) || pcColour(got) != cell.color) {
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": row " +
               std::to_string(r) + " shows \"" + t.rowText(r) + "\"";
      }
    }
  }
  if (t.cursorRow() != kCursorRow || t.cursorCol() != kCursorCol) {
    return "cursor at " + std::to_string(t.cursorRow()) + "," + std::to_string(t.cursorCol());
  }
  return {};
}

// The terminal shows only the request for a larger window.
std::string messageDifference(const Terminal& t) {
  const std::string line = platform::windowTooSmallMessage(t.rows(), t.cols());
  for (int r = 1; r <= t.rows(); ++r) {
    std::string want = r == 1 ? line : std::string();
    want.resize(static_cast<std::size_t>(t.cols()), ' ');
    if (t.rowText(r) != want) {
      return "row " + std::to_string(r) + " shows \"" + t.rowText(r) + "\"";
    }
  }
  return {};
}

// The parameter: the child's locale.
class TerminalResizeTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Starts the child in a window of rows x cols.
  void start(int rows, int cols) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    term_ = Terminal(rows, cols);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(report[0]);
      if (stallChild_) {
        runStallChild(report[1], GetParam());
      }
      runChild(report[1], GetParam());
    }
    close(report[1]);
    reportFd_ = report[0];
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) {
      close(master_);
    }
    if (reportFd_ >= 0) {
      close(reportFd_);
    }
  }

  // Moves what came from the child into the terminal (a late size change is
  // taken once its bytes have come) and the report.
  void pump(int waitMs) {
    pollfd fds[2] = {{.fd = master_, .events = POLLIN, .revents = 0},
                     {.fd = reportFd_, .events = POLLIN, .revents = 0}};
    if (poll(fds, 2, waitMs) <= 0) {
      return;
    }
    char buffer[4096];
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      std::string_view bytes(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      outputSinceChange_ += bytes.size();
      if (lateBy_ > 0) {
        const std::size_t now = std::min(lateBy_, bytes.size());
        term_.feed(bytes.substr(0, now));
        bytes.remove_prefix(now);
        lateBy_ -= now;
        if (lateBy_ == 0) {
          term_.resize(lateRows_, lateCols_);
        }
      }
      term_.feed(bytes);
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const ssize_t n = read(reportFd_, buffer, sizeof buffer);
      if (n > 0) {
        report_.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  // Pumps until done() holds or ten seconds pass.
  template <typename Done>
  bool awaitThat(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      pump(20);
    }
    return true;
  }
  // Reads only the report, never the terminal, until the stall child says
  // "done" or 30 s pass.
  bool awaitPassesWithoutReading() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{.fd = reportFd_, .events = POLLIN, .revents = 0};
      if (poll(&fd, 1, 100) <= 0) {
        continue;
      }
      char buffer[256];
      const ssize_t n = read(reportFd_, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      report_.append(buffer, static_cast<std::size_t>(n));
      if (report_.find("done\n") != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  bool awaitReport(const std::string& text) {
    return awaitThat([&] { return report_.find(text) != std::string::npos; });
  }
  ::testing::AssertionResult showsPicture(int n) {
    std::string diff;
    if (awaitThat([&] { return (diff = difference(term_, picture(n), utf8())).empty(); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "picture " << n << ": " << diff;
  }
  ::testing::AssertionResult showsMessage() {
    std::string diff;
    if (awaitThat([&] { return (diff = messageDifference(term_)).empty(); })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "request for a larger window: " << diff;
  }
  // The pseudo-terminal takes the size, the program gets its signal; the test's
  // terminal takes it at once, or after lateBy bytes of the program's output.
  void resize(int rows, int cols, std::size_t lateBy) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    outputSinceChange_ = 0;
    if (lateBy == 0) {
      term_.resize(rows, cols);
    } else {
      lateBy_ = lateBy;
      lateRows_ = rows;
      lateCols_ = cols;
    }
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  bool utf8() const { return std::string(GetParam()) != "C"; }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  bool stallChild_ = false;
  pid_t child_ = -1;
  int master_ = -1;
  int reportFd_ = -1;
  Terminal term_{kScreenRows, kScreenCols};
  std::string report_;
  std::size_t lateBy_ = 0;
  int lateRows_ = 0;
  int lateCols_ = 0;
  std::size_t outputSinceChange_ = 0;
};

TEST_P(TerminalResizeTest, ThePictureComesBackCellForCellAfterEveryTrip) {
  struct Trip {
    const char* label;
    int smallRows;
    int smallCols;
    int largeRows;
    int largeCols;
    std::size_t lateBy;  // bytes of the first picture before the terminal has its size
  };
  const Trip trips[] = {
      {"60 x 20 and back", 20, 60, 25, 80, 0},
      {"60 x 20 and back, the terminal late", 20, 60, 25, 80, 1500},
      {"60 x 20 and back, the terminal late by a few bytes", 20, 60, 25, 80, 40},
      {"one column short", 25, 79, 25, 80, 0},
      {"one row short, back larger", 24, 80, 30, 100, 0},
      {"40 x 10, back to 80 x 25, the terminal late", 10, 40, 25, 80, 700},
  };
  start(kScreenRows, kScreenCols);
  ASSERT_TRUE(awaitReport("ready\n")) << report_;
  int n = 0;
  ASSERT_TRUE(showsPicture(n));
  for (const Trip& trip : trips) {
    SCOPED_TRACE(trip.label);
    resize(trip.smallRows, trip.smallCols, 0);
    EXPECT_TRUE(showsMessage());
    resize(trip.largeRows, trip.largeCols, trip.lateBy);
    EXPECT_TRUE(showsPicture(n));
    EXPECT_EQ(lateBy_, 0u) << "the terminal never took its size";
    // The next pictures, drawn as changes (a band that scrolls), on top of it.
    type("n");
    ++n;
    ASSERT_TRUE(awaitReport("key 110\n")) << report_;
    report_.clear();
    EXPECT_TRUE(showsPicture(n));
    if (trip.largeRows != kScreenRows || trip.largeCols != kScreenCols) {
      resize(kScreenRows, kScreenCols, 0);
      EXPECT_TRUE(showsPicture(n));
    }
  }
  type("\x1b[21~");  // F10
  int status = -1;
  ASSERT_TRUE(awaitThat([&] { return waitpid(child_, &status, WNOHANG) == child_; }));
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Started in a window too small, the program asks for a larger one and shows
// its first picture once it has it; a key typed meanwhile is dropped.
TEST_P(TerminalResizeTest, TextAfterTheBellKeepsItsColour) {
  start(kScreenRows, kScreenCols);
  ASSERT_TRUE(awaitReport("ready\n")) << report_;
  ASSERT_TRUE(showsPicture(0));
  type("b");
  ASSERT_TRUE(awaitReport("rang\n")) << report_;
  const std::string want = "Normal time";
  ASSERT_TRUE(awaitThat([&] {
    return term_.rowText(24).substr(0, want.size()) == want && term_.cursorCol() == 12;
  })) << term_.rowText(24);
  for (int col = 1; col <= static_cast<int>(want.size()); ++col) {
    EXPECT_EQ(pcColour(term_.cell(24, col)), 10) << "column " << col;
  }
  EXPECT_EQ(term_.bells(), 1);
}

TEST_P(TerminalResizeTest, AStartInASmallWindowWaitsForALargerOne) {
  start(20, 60);
  EXPECT_TRUE(showsMessage());
  type("x");
  // Still too small: the message says the new size.
  resize(20, 70, 0);
  EXPECT_TRUE(showsMessage());
  resize(kScreenRows, kScreenCols, 0);
  ASSERT_TRUE(awaitReport("ready\n")) << report_;
  EXPECT_TRUE(showsPicture(0));
  type("n");
  ASSERT_TRUE(awaitReport("key 110\n")) << report_;
  EXPECT_EQ(report_, "ready\nkey 110\n");
  EXPECT_TRUE(showsPicture(1));
}

// A terminal that takes no output (stopped, a slow link) does not hold up the
// program: with the pseudo-terminal full and not read, the child goes on through
// all its pictures; once the terminal is read again, it shows the latest picture,
// and the bell has come, while the program waits for nothing but a key.
TEST_P(TerminalResizeTest, AStalledTerminalHoldsNothingUpAndCatchesUp) {
  stallChild_ = true;
  start(kScreenRows, kScreenCols);
  ASSERT_TRUE(awaitReport("ready\n")) << report_;
  ASSERT_TRUE(showsPicture(0));
  const int bellsBefore = term_.bells();
  // From here the master is not read until the child has made every pass.
  type("g");
  ASSERT_TRUE(awaitPassesWithoutReading()) << "the child stopped in its passes: " << report_;
  // The terminal takes output again.
  EXPECT_TRUE(showsPicture(kStallLast));
  EXPECT_TRUE(awaitThat([&] { return term_.bells() > bellsBefore; })) << "the bell was lost";
  EXPECT_EQ(term_.bells(), bellsBefore + 1);
  type("\x1b[21~");  // F10
  int status = -1;
  ASSERT_TRUE(awaitThat([&] { return waitpid(child_, &status, WNOHANG) == child_; }));
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Told to end while its terminal takes no output at all (stopped for good, a
// dead link): the last picture is given up after the stall limit and the program
// ends; ncurses' own last bytes do not hold it on the full terminal.
TEST_P(TerminalResizeTest, AProgramEndsWhileItsTerminalTakesNothing) {
  stallChild_ = true;
  start(kScreenRows, kScreenCols);
  ASSERT_TRUE(awaitReport("ready\n")) << report_;
  ASSERT_TRUE(showsPicture(0));
  // From here the master is never read: the passes fill the terminal.
  type("g");
  ASSERT_TRUE(awaitPassesWithoutReading()) << "the child stopped in its passes: " << report_;
  type("\x1b[21~");  // F10
  int status = -1;
  bool ended = false;
  const auto endBy = std::chrono::steady_clock::now() + 30s;
  while (!ended && std::chrono::steady_clock::now() < endBy) {
    ended = waitpid(child_, &status, WNOHANG) == child_;
    if (!ended) {
      poll(nullptr, 0, 20);
    }
  }
  ASSERT_TRUE(ended) << "the program waits for a terminal that takes nothing";
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::string localeName(const ::testing::TestParamInfo<const char*>& param) {
  return std::string(param.param) == "C" ? "Ascii" : "Utf8";
}

// UTF-8 glyphs, and without UTF-8 the line-drawing character set.
INSTANTIATE_TEST_SUITE_P(Locales, TerminalResizeTest, ::testing::Values("C.UTF-8", "C"),
                         localeName);

}  // namespace
