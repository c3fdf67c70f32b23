// What the screen writer sends for a change of the screen model, with readable
// stand-ins for the terminal's strings: <r,c> a cursor movement, [t-b] a scroll
// region, ^ one row up, {xx} the attributes of colour byte xx, CLEAR.
#include "platform/screen_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using platform::ScreenImage;
using platform::ScreenWriter;
using platform::TerminalStrings;

TerminalStrings readable() {
  TerminalStrings t;
  t.moveTo = [](int r, int c) { return "<" + std::to_string(r) + "," + std::to_string(c) + ">"; };
  t.scrollRegion = [](int top, int bottom) {
    return "[" + std::to_string(top) + "-" + std::to_string(bottom) + "]";
  };
  t.scrollUp = "^";
  t.canScroll = true;
  t.clearScreen = "CLEAR";
  for (int i = 0; i < 256; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "{%02x}", i);
    t.attributes[static_cast<std::size_t>(i)] = text;
    t.glyphs[static_cast<std::size_t>(i)] =
        std::string(1, i >= 32 && i < 127 ? static_cast<char>(i) : '?');
  }
  t.rows = 25;
  return t;
}

ScreenImage blank() {
  ScreenImage image{};
  for (auto& c : image) {
    c = {.ch = ' ', .color = 7};
  }
  return image;
}

void put(ScreenImage& image, int row, int col, const std::string& text, int color = 7) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    image[static_cast<std::size_t>(row * 80 + col) + i] = {
        .ch = static_cast<std::uint8_t>(text[i]), .color = static_cast<std::uint8_t>(color)};
  }
}

// A row of 80 cells as the writer sends it from column 0: the text, then blanks.
std::string rowOut(int row, const std::string& text) {
  return "<" + std::to_string(row) + ",0>" + text + std::string(80 - text.size(), ' ');
}

TEST(ScreenWriter, FirstUpdateClearsAndDrawsEveryCell) {
  const TerminalStrings t = readable();
  ScreenWriter w;
  ScreenImage image = blank();
  put(image, 0, 0, "Hi");
  put(image, 1, 5, "red", 12);
  std::string out;
  w.update(t, image, 2, 0, &out);
  // Blanks too: a terminal shows a blank it was sent, not one it cleared, at
  // the end of a line.
  std::string want = "{07}CLEAR" + rowOut(0, "Hi") + "<1,0>     {0c}red{07}" + std::string(72, ' ');
  for (int r = 2; r < 25; ++r) {
    want += rowOut(r, "");
  }
  EXPECT_EQ(out, want + "<2,0>");
}

TEST(ScreenWriter, OnlyChangedCellsAndTheirAttributes) {
  const TerminalStrings t = readable();
  ScreenWriter w;
  ScreenImage image = blank();
  put(image, 3, 0, "abcdef");
  std::string out;
  w.update(t, image, 3, 6, &out);
  out.clear();
  w.update(t, image, 3, 6, &out);
  EXPECT_EQ(out, "");
  put(image, 3, 2, "X", 10);
  put(image, 3, 3, "Y", 10);
  w.update(t, image, 3, 6, &out);
  EXPECT_EQ(out, "<3,2>{0a}XY<3,6>");
}

TEST(ScreenWriter, AScrolledRegionScrollsTheTerminal) {
  const TerminalStrings t = readable();
  ScreenWriter w;
  ScreenImage image = blank();
  for (int r = 0; r < 24; ++r) {
    put(image, r, 0, "line " + std::to_string(r));
  }
  put(image, 24, 0, "labels");
  std::string out;
  w.update(t, image, 23, 7, &out);
  // The region 1..24 moves up two rows; two new lines at its bottom; row 25 stays.
  ScreenImage next = blank();
  for (int r = 0; r < 22; ++r) {
    put(next, r, 0, "line " + std::to_string(r + 2));
  }
  put(next, 22, 0, "new 1");
  put(next, 23, 0, "new 2");
  put(next, 24, 0, "labels");
  out.clear();
  w.update(t, next, 23, 5, &out);
  EXPECT_EQ(out, "[0-23]<23,0>^^[0-24]" + rowOut(22, "new 1") + rowOut(23, "new 2") + "<23,5>");
}

TEST(ScreenWriter, AfterInvalidateEverythingIsDrawnAgain) {
  const TerminalStrings t = readable();
  ScreenWriter w;
  ScreenImage image = blank();
  put(image, 0, 78, "ab");
  std::string out;
  w.update(t, image, 0, 0, &out);
  const std::string first = out;
  out.clear();
  w.update(t, image, 0, 0, &out);
  EXPECT_EQ(out, "");
  w.invalidate();
  w.update(t, image, 0, 0, &out);
  EXPECT_EQ(out, first);
  EXPECT_EQ(first.substr(0, 94), "{07}CLEAR<0,0>" + std::string(78, ' ') + "ab");
}

}  // namespace
