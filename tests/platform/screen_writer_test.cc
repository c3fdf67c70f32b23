// What the screen writer sends for a change of the screen model, with readable
// stand-ins for the terminal's strings: <r,c> a cursor movement, [t-b] a scroll
// region, ^ one row up, {xx} the attributes of colour byte xx, CLEAR; carriage
// return and line feed as themselves. A second set of strings is an xterm's, for
// the tests that feed the output to a terminal emulator.
#include "platform/screen_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "tests/support/xterm_emulator.h"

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
  t.carriageReturn = "\r";
  t.cursorDown = "\n";
  t.bell = "BEL";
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

TEST(ScreenWriter, FirstUpdateClearsAndDrawsOnlyWhatIsNotBlank) {
  const TerminalStrings t = readable();
  ScreenWriter w;
  ScreenImage image = blank();
  put(image, 0, 0, "Hi");
  put(image, 1, 5, "red", 12);
  std::string out;
  w.update(t, image, 2, 0, &out);
  // The cleared screen is blank already: no blank is sent, and the cursor goes
  // to the next row by a carriage return and a line feed.
  EXPECT_EQ(out, "{07}[0-24]CLEAR<0,0>Hi<1,5>{0c}red\r\n");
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
  // The region stays set for the next scroll; the rows that came in are blank.
  EXPECT_EQ(out, "[0-23]<23,0>^^<22,0>new 1\r\nnew 2");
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
  EXPECT_EQ(first, "{07}[0-24]CLEAR<0,78>ab<0,0>");
}

TEST(ScreenWriter, ABlankIsSentAgainWhereItIsShorterThanACursorMove) {
  const TerminalStrings t = readable();
  ScreenWriter w;
  ScreenImage image = blank();
  put(image, 4, 0, "a b");
  std::string out;
  w.update(t, image, 0, 0, &out);
  put(image, 4, 0, "x y");
  out.clear();
  w.update(t, image, 4, 3, &out);
  EXPECT_EQ(out, "<4,0>x y");
}

// --- The writer's bytes through a terminal emulator, with an xterm's strings.

TerminalStrings xtermStrings() {
  TerminalStrings t;
  t.moveTo = [](int r, int c) {
    return "\033[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
  };
  t.scrollRegion = [](int top, int bottom) {
    return "\033[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
  };
  t.scrollUp = "\n";
  t.canScroll = true;
  t.clearScreen = "\033[H\033[2J";
  t.carriageReturn = "\r";
  t.cursorDown = "\n";
  t.bell = "\a";
  constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 256; ++i) {
    const int fg = i & 15;
    const int bg = (i >> 4) & 7;
    std::string a = "\033(B\033[m";
    if (fg != 7 || bg != 0) {
      const int ansi = kAnsiOfPc[fg & 7];
      a += "\033[" + std::to_string(fg >= 8 ? 90 + ansi : 30 + ansi) + ";" +
           std::to_string(40 + kAnsiOfPc[bg]) + "m";
    }
    t.attributes[static_cast<std::size_t>(i)] = a;
    t.glyphs[static_cast<std::size_t>(i)] =
        std::string(1, i >= 32 && i < 127 ? static_cast<char>(i) : ' ');
  }
  t.rows = 25;
  return t;
}

// Where the emulator differs from the model; empty when it shows it.
std::string difference(const xterm::Terminal& term, const ScreenImage& image, int row, int col) {
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const platform::ScreenCell want = image[static_cast<std::size_t>(r * 80 + c)];
      const xterm::Cell& got = term.cell(r + 1, c + 1);
      if (got.ch != want.ch || xterm::pcColour(got) != want.color) {
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": row shows \"" +
               term.rowText(r + 1) + "\"";
      }
    }
  }
  if (term.cursorRow() != row + 1 || term.cursorCol() != col + 1) {
    return "cursor at " + std::to_string(term.cursorRow() - 1) + "," +
           std::to_string(term.cursorCol() - 1);
  }
  return {};
}

// A service terminal's screen in a stream: received bytes in colour 10 in rows
// 0..23, a carriage return ends the line (the line feed after it adds none), the
// bottom row scrolls the band up.
struct StreamScreen {
  ScreenImage image = blank();
  int row = 0;
  int col = 0;
  bool afterReturn = false;
  void lineEnd() {
    col = 0;
    if (row < 23) {
      ++row;
      return;
    }
    for (int r = 0; r < 23; ++r) {
      for (int c = 0; c < 80; ++c) {
        image[static_cast<std::size_t>(r * 80 + c)] =
            image[static_cast<std::size_t>((r + 1) * 80 + c)];
      }
    }
    for (int c = 0; c < 80; ++c) {
      image[static_cast<std::size_t>(23 * 80 + c)] = {.ch = ' ', .color = 7};
    }
  }
  void take(std::string_view bytes) {
    for (char b : bytes) {
      const bool skip = b == '\n' && afterReturn;
      afterReturn = b == '\r';
      if (skip) {
        continue;
      }
      if (b == '\r' || b == '\n') {
        lineEnd();
        continue;
      }
      if (col == 80) {
        lineEnd();
      }
      image[static_cast<std::size_t>(row * 80 + col)] = {.ch = static_cast<std::uint8_t>(b),
                                                         .color = 10};
      ++col;
    }
  }
};

TEST(ScreenWriter, AScrollingStreamCostsLittleMoreThanItsOwnBytes) {
  // The instrument's lines, 27 bytes and 63 bytes with CR LF; the screen is
  // updated after every piece of the stream as it comes: byte by byte, in
  // pieces that end in the middle of a line, a line at a time.
  std::string stream;
  for (int i = 0; i < 400; ++i) {
    char line[96];
    if (i % 5 == 4) {
      std::snprintf(line, sizeof line, "T%05d  H=%+9.3f  X=%+9.3f  Y=%+9.3f  Z=%+9.3f\r\n", i,
                    i * 0.37, i * -1.5, i * 2.25, i * 0.125);
    } else {
      std::snprintf(line, sizeof line, "%05d  %+8.2f  %+8.2f\r\n", i, i * 0.5, i * -0.25);
    }
    stream += line;
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{13}, std::size_t{40},
                                  std::size_t{29}, std::size_t{200}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    const TerminalStrings t = xtermStrings();
    ScreenWriter w;
    xterm::Terminal term(25, 80);
    StreamScreen screen;
    std::string out;
    w.update(t, screen.image, screen.row, screen.col, &out);
    term.feed(out);
    std::size_t sent = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      screen.take(std::string_view(stream).substr(at, piece));
      out.clear();
      w.update(t, screen.image, screen.row, screen.col, &out);
      sent += out.size();
      term.feed(out);
      if (at % 97 < piece || at + piece >= stream.size()) {
        ASSERT_EQ(difference(term, screen.image, screen.row, screen.col), "")
            << "after byte " << at;
      }
    }
    const double perByte = static_cast<double>(sent) / static_cast<double>(stream.size());
    std::printf("pieces of %zu: %.3f terminal bytes per received byte\n", piece, perByte);
    EXPECT_LE(perByte, 1.5);
  }
}

TEST(ScreenWriter, TheBellLeavesTheColoursAsTheyWere) {
  const TerminalStrings t = xtermStrings();
  ScreenWriter w;
  xterm::Terminal term(25, 80);
  ScreenImage image = blank();
  put(image, 5, 0, "Normal", 10);
  std::string out;
  w.update(t, image, 5, 6, &out);
  w.bell(t, &out);
  put(image, 5, 6, " time", 10);
  w.update(t, image, 5, 11, &out);
  term.feed(out);
  EXPECT_EQ(difference(term, image, 5, 11), "");
  EXPECT_EQ(term.bells(), 1);
}

}  // namespace
