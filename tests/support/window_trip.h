// A window made too small and large again on the test backend, and the check
// that the operator then sees, cell for cell, what was there before.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_platform.h"
#include "platform/window.h"

namespace testing_support {

// The window goes to small (rows x cols), then to large.
struct WindowTrip {
  const char* label;
  int smallRows;
  int smallCols;
  int largeRows;
  int largeCols;
};

// The sizes tried: the one the fault was seen with, one row or one column
// short, a window of one cell, and back to a window larger than the picture.
inline const std::vector<WindowTrip>& windowTrips() {
  static const std::vector<WindowTrip> trips = {
      {"60 x 20 and back", 20, 60, 25, 80},
      {"one column short", 25, 79, 25, 80},
      {"one row short, back larger", 24, 80, 30, 100},
      {"one cell, back to 132 x 43", 1, 1, 43, 132},
  };
  return trips;
}

// As the next two idle steps: the window goes small, keys are typed blind, and
// the window goes large again.
inline void tripWhenIdle(platform::TestPlatform& p, const WindowTrip& t,
                         std::vector<int> blindKeys) {
  p.doWhenIdle([t](platform::TestPlatform& q) { q.resizeWindow(t.smallRows, t.smallCols); });
  p.doWhenIdle([t, blindKeys](platform::TestPlatform& q) {
    for (int key : blindKeys) {
      q.pressKey(key);
    }
    q.resizeWindow(t.largeRows, t.largeCols);
  });
}

// The same at given times of the virtual clock, the blind keys half way.
inline void tripAt(platform::TestPlatform& p, const WindowTrip& t, double smallAt, double largeAt,
                   std::vector<int> blindKeys) {
  p.resizeWindowAt(smallAt, t.smallRows, t.smallCols);
  for (int key : blindKeys) {
    p.pressKeyAt((smallAt + largeAt) / 2, key);
  }
  p.resizeWindowAt(largeAt, t.largeRows, t.largeCols);
}

// The rows of a window shot that are not blank, numbered, for failure messages.
inline std::string dumpShot(const platform::TestPlatform::WindowShot& s) {
  std::string out;
  for (int r = 1; r <= s.rows; ++r) {
    std::string text = s.row(r);
    if (text.find_first_not_of(' ') != std::string::npos) {
      out += std::to_string(r) + ": " + text.substr(0, text.find_last_not_of(' ') + 1) + "\n";
    }
  }
  return out;
}

// Window changes first and first + 1 went small and large again as t says:
// while small the window showed the request for a larger window and nothing
// else; once large again it shows the 25 x 80 cells (characters and colours)
// and the cursor of before, blanks beyond them (the window before may have
// been larger than the picture too).
inline ::testing::AssertionResult cameBack(
    const std::vector<platform::TestPlatform::WindowChange>& changes, std::size_t first,
    const WindowTrip& t) {
  using platform::ScreenCell;
  if (changes.size() < first + 2) {
    return ::testing::AssertionFailure()
           << t.label << ": " << changes.size() << " window changes, not " << first + 2;
  }
  const auto& before = changes[first].before;
  const auto& small = changes[first].after;
  const auto& large = changes[first + 1].after;
  if (small.rows != t.smallRows || small.cols != t.smallCols || large.rows != t.largeRows ||
      large.cols != t.largeCols || !platform::windowFits(before.rows, before.cols)) {
    return ::testing::AssertionFailure() << t.label << ": the sizes are not those of the trip";
  }
  const std::string message = platform::windowTooSmallMessage(t.smallRows, t.smallCols);
  for (int r = 1; r <= small.rows; ++r) {
    for (int c = 1; c <= small.cols; ++c) {
      const auto i = static_cast<std::size_t>(c - 1);
      const ScreenCell want = r == 1 && i < message.size()
                                  ? ScreenCell{.ch = static_cast<uint8_t>(message[i])}
                                  : ScreenCell{};
      if (small.cell(r, c) != want) {
        return ::testing::AssertionFailure()
               << t.label << ": while small, cell " << r << "," << c << " is not the message's:\n"
               << dumpShot(small);
      }
    }
  }
  for (int r = 1; r <= large.rows; ++r) {
    for (int c = 1; c <= large.cols; ++c) {
      const bool inPicture = r <= platform::kScreenRows && c <= platform::kScreenCols;
      const ScreenCell want = inPicture ? before.cell(r, c) : ScreenCell{};
      if (!inPicture && r <= before.rows && c <= before.cols && before.cell(r, c) != want) {
        return ::testing::AssertionFailure()
               << t.label << ": before the trip cell " << r << "," << c << " outside the picture"
               << " is not blank";
      }
      if (large.cell(r, c) != want) {
        return ::testing::AssertionFailure()
               << t.label << ": after the trip cell " << r << "," << c << " shows '"
               << static_cast<char>(large.cell(r, c).ch) << "' colour "
               << static_cast<int>(large.cell(r, c).color) << ", before '"
               << static_cast<char>(want.ch) << "' colour " << static_cast<int>(want.color)
               << "\nbefore:\n"
               << dumpShot(before) << "after:\n"
               << dumpShot(large);
      }
    }
  }
  if (large.cursorRow != before.cursorRow || large.cursorCol != before.cursorCol) {
    return ::testing::AssertionFailure()
           << t.label << ": the cursor is at " << large.cursorRow << "," << large.cursorCol
           << ", before at " << before.cursorRow << "," << before.cursorCol;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
