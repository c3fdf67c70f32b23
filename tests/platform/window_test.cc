// The window logic that both backends share, here on the test backend: what a
// window of each size shows, the wait while it is too small and the keys typed
// then, a program that starts in a small window, and a size that still fits.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/test_platform.h"

namespace {

using platform::ScreenCell;
using platform::ScreenImage;
using platform::TestPlatform;

// A picture with a coloured word on row 1 and a row 25 label, cursor at 3,7.
ScreenImage picture(char mark = 'A') {
  ScreenImage cells{};
  const std::string word = std::string("Hello ") + mark;
  for (std::size_t i = 0; i < word.size(); ++i) {
    cells[i] = ScreenCell{.ch = static_cast<uint8_t>(word[i]), .color = 0x1E};
  }
  cells[24 * 80 + 79] = ScreenCell{.ch = '#', .color = 0x70};
  return cells;
}

std::string trimmed(std::string text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Window, MessageOfEachSize) {
  struct Case {
    int rows;
    int cols;
    const char* line;
  };
  const Case cases[] = {
      {20, 60, "Please make this window at least 80 x 25 (it is 60 x 20)"},
      {25, 79, "Please make this window at least 80 x 25 (it is 79 x 25)"},
      {24, 132, "Please make this window at least 80 x 25 (it is 132 x 24)"},
      {10, 20, "Please make this win"},
      {1, 1, "P"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(platform::windowFits(c.rows, c.cols)) << c.line;
    EXPECT_EQ(platform::windowTooSmallMessage(c.rows, c.cols), c.line);
  }
  EXPECT_TRUE(platform::windowFits(25, 80));
  EXPECT_TRUE(platform::windowFits(60, 200));
}

TEST(Window, TooSmallShowsTheMessageWaitsAndDropsTheKeysTypedMeanwhile) {
  TestPlatform p;
  p.present(picture(), 3, 7);
  p.resizeWindowAt(1, 20, 60);
  p.pressKeyAt(2, 'x');  // typed blind
  p.pressKeyAt(2, platform::kKeyF10);
  p.resizeWindowAt(5, 25, 80);
  p.pressKeyAt(6, 'y');
  p.waitForInput(-1);
  // The wait went through the small window and ended at the key after it.
  EXPECT_DOUBLE_EQ(p.now(), 6);
  int key = 0;
  ASSERT_TRUE(p.pollKey(&key));
  EXPECT_EQ(key, 'y');
  EXPECT_FALSE(p.pollKey(&key));
  EXPECT_EQ(p.keysDroppedInSmallWindow(), 2);

  const auto& changes = p.windowChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_DOUBLE_EQ(changes[0].time, 1);
  EXPECT_EQ(changes[0].after.rows, 20);
  EXPECT_EQ(changes[0].after.cols, 60);
  EXPECT_EQ(changes[0].after.row(1),
            "Please make this window at least 80 x 25 (it is 60 x 20)" + std::string(4, ' '));
  for (int r = 2; r <= 20; ++r) {
    EXPECT_EQ(trimmed(changes[0].after.row(r)), "") << r;
  }
  EXPECT_EQ(changes[0].after.cursorRow, 1);
  EXPECT_EQ(changes[0].after.cursorCol, 57);
  EXPECT_DOUBLE_EQ(changes[1].time, 5);
  EXPECT_EQ(changes[1].after, changes[0].before);
  EXPECT_EQ(changes[1].after.cursorRow, 3);
  EXPECT_EQ(changes[1].after.cursorCol, 7);
  EXPECT_EQ(p.windowCell(1, 1), (ScreenCell{.ch = 'H', .color = 0x1E}));
}

TEST(Window, APictureWhileSmallWaitsAndComesWithTheLargerWindow) {
  TestPlatform p;
  // The program starts in a window too small: its first picture waits.
  p.resizeWindow(24, 80);
  p.doWhenIdle([](TestPlatform& q) { q.resizeWindow(30, 100); });
  p.present(picture('B'), 1, 1);
  EXPECT_EQ(p.windowRows(), 30);
  EXPECT_EQ(trimmed(p.windowRow(1)), "Hello B");
  EXPECT_EQ(p.windowCell(25, 80), (ScreenCell{.ch = '#', .color = 0x70}));
  EXPECT_EQ(trimmed(p.windowRow(26)), "");
  EXPECT_EQ(p.windowCell(1, 81), ScreenCell{});
  ASSERT_EQ(p.windowChanges().size(), 2u);
  EXPECT_EQ(trimmed(p.windowChanges()[0].after.row(1)),
            "Please make this window at least 80 x 25 (it is 80 x 24)");
}

TEST(Window, ASmallWindowMadeSmallerStillSaysItsNewSize) {
  TestPlatform p;
  p.present(picture(), 3, 7);
  p.resizeWindowAt(1, 20, 60);
  p.resizeWindowAt(2, 10, 30);
  p.resizeWindowAt(3, 25, 80);
  p.pressKeyAt(4, 'y');
  p.waitForInput(-1);
  const auto& changes = p.windowChanges();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(trimmed(changes[0].after.row(1)),
            "Please make this window at least 80 x 25 (it is 60 x 20)");
  EXPECT_EQ(changes[1].after.row(1), "Please make this window at lea");
  EXPECT_EQ(changes[1].after.rows, 10);
  EXPECT_EQ(changes[2].after, changes[0].before);
}

TEST(Window, ChangesThatComeTogetherAreTakenAsOne) {
  TestPlatform p;
  p.present(picture(), 1, 1);
  p.resizeWindowAt(1, 10, 10);
  p.resizeWindowAt(1, 25, 80);
  p.pressKeyAt(2, 'k');
  p.waitForInput(-1);
  ASSERT_EQ(p.windowChanges().size(), 1u);
  EXPECT_EQ(p.windowChanges()[0].after, p.windowChanges()[0].before);
}

TEST(Window, AWindowThatStillFitsGetsThePictureWhole) {
  TestPlatform p;
  p.present(picture(), 1, 1);
  p.resizeWindow(40, 120);
  p.present(picture('C'), 2, 2);
  // 40 x 120 to 26 x 81: the window keeps what fits; the picture is drawn whole.
  p.resizeWindow(26, 81);
  p.present(picture('D'), 2, 2);
  ASSERT_EQ(p.windowChanges().size(), 2u);
  EXPECT_EQ(trimmed(p.windowChanges()[1].after.row(1)), "Hello C");
  EXPECT_EQ(trimmed(p.windowRow(1)), "Hello D");
  EXPECT_EQ(p.windowCell(25, 80).ch, '#');
}

TEST(Window, AWindowLeftSmallEndsTheScript) {
  TestPlatform p;
  p.present(picture(), 1, 1);
  p.resizeWindow(20, 60);
  try {
    p.waitForInput(-1);
    FAIL() << "the wait returned";
  } catch (const platform::ScriptExhausted& e) {
    EXPECT_EQ(e.reason, "the window stays too small and the script makes it no larger");
  }
}

}  // namespace
