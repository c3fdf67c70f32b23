// The screen model: cells, cursor, colours, the print region with its scrolling,
// and the status field of row 1.
//
// A character printed into column 80 leaves the cursor just past the row (column
// 81) instead of wrapping at once; the wrap happens before the next character.
// So a text that fills a row to column 80 followed by a line end gives one line
// end, not an empty row, and a row printed at the bottom of the region does not
// scroll before the program asks for a line end.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/console.h"

namespace console {

namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;

int clampInt(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

platform::ScreenCell& cellAt(Console& con, int row, int column) {
  return con.cells[static_cast<std::size_t>((row - 1) * kCols + column - 1)];
}

uint8_t colorByte(const Console& con) {
  return static_cast<uint8_t>((con.foreground & 0x0F) | ((con.background & 0x07) << 4));
}

uint8_t blankColor(const Console& con) {
  return static_cast<uint8_t>(kColorNormal | ((con.background & 0x07) << 4));
}

void blankRow(Console& con, int row) {
  for (int c = 1; c <= kCols; ++c) {
    platform::ScreenCell& cell = cellAt(con, row, c);
    cell.ch = ' ';
    cell.color = blankColor(con);
  }
}

void scrollRegion(Console& con) {
  // The rows below the top move up as one block: a terminal taking a stream
  // scrolls once per line.
  if (con.regionTop < con.regionBottom) {
    std::memmove(&cellAt(con, con.regionTop, 1), &cellAt(con, con.regionTop + 1, 1),
                 static_cast<std::size_t>((con.regionBottom - con.regionTop) * kCols) *
                     sizeof(platform::ScreenCell));
  }
  blankRow(con, con.regionBottom);
}

// The cursor to column 1 of the next row; at the bottom of the region the region
// scrolls. Outside the region the cursor just moves down, and stays on row 25.
void lineEnd(Console& con) {
  con.column = 1;
  if (con.row == con.regionBottom) {
    scrollRegion(con);
  } else if (con.row < kRows) {
    ++con.row;
  }
}

void putChar(Console& con, uint8_t ch) {
  if (ch == kCarriageReturn || ch == kLineFeed) {
    lineEnd(con);
    return;
  }
  if (con.column > kCols) {
    lineEnd(con);
  }
  platform::ScreenCell& cell = cellAt(con, con.row, con.column);
  cell.ch = ch;
  cell.color = colorByte(con);
  ++con.column;
}

void printHere(Console& con, std::string_view text) {
  for (char c : text) {
    putChar(con, static_cast<uint8_t>(c));
  }
}

}  // namespace

void initConsole(Console& con, platform::Platform* platform) {
  con = Console{};
  con.platform = platform;
  for (platform::ScreenCell& cell : con.cells) {
    cell = platform::ScreenCell{};
  }
}

void placeCursor(Console& con, int row, int column) {
  dispatchKeys(con);
  con.row = clampInt(row, 1, kRows);
  con.column = clampInt(column, 1, kCols);
}

void setColor(Console& con, int foreground) {
  dispatchKeys(con);
  con.foreground = clampInt(foreground, 0, 15);
}

void setColor(Console& con, int foreground, int background) {
  dispatchKeys(con);
  con.foreground = clampInt(foreground, 0, 15);
  con.background = clampInt(background, 0, 7);
}

void printText(Console& con, std::string_view text) {
  dispatchKeys(con);
  printHere(con, text);
}

void printLine(Console& con, std::string_view text) {
  dispatchKeys(con);
  printHere(con, text);
  lineEnd(con);
}

void tabTo(Console& con, int column) {
  dispatchKeys(con);
  // Already at or past the column: nothing, so a panel line is never broken.
  const int target = clampInt(column, 1, kCols);
  while (con.column < target) {
    putChar(con, ' ');
  }
}

std::string blanks(int n) {
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : "";
}

void setPrintRegion(Console& con, int top, int bottom) {
  dispatchKeys(con);
  top = clampInt(top, 1, kRows);
  bottom = clampInt(bottom, 1, kRows);
  if (top > bottom) {
    return;
  }
  con.regionTop = top;
  con.regionBottom = bottom;
}

void clearRegion(Console& con) {
  dispatchKeys(con);
  for (int r = con.regionTop; r <= con.regionBottom; ++r) {
    blankRow(con, r);
  }
  con.row = con.regionTop;
  con.column = 1;
}

void clearRows(Console& con, int top) {
  setPrintRegion(con, top, 24);
  clearRegion(con);
  setPrintRegion(con, 1, 24);
}

int cursorRow(const Console& con) {
  return con.row;
}

int cursorColumn(const Console& con) {
  return con.column > kCols ? kCols : con.column;
}

void showStatus(Console& con, std::string_view text) {
  dispatchKeys(con);
  // The field is a fixed window on row 1; the cursor of the interrupted flow
  // stays where it was, since a handler may show a status in the middle of it.
  const int row = con.row;
  const int column = con.column;
  con.row = kStatusRow;
  con.column = kStatusColumn;
  printHere(con, text.substr(0, kStatusWidth));
  con.row = row;
  con.column = column;
}

void blankStatus(Console& con) {
  showStatus(con, blanks(kStatusWidth));
}

std::string rowText(const Console& con, int row) {
  std::string text;
  if (row < 1 || row > kRows) {
    return text;
  }
  for (int c = 0; c < kCols; ++c) {
    text += static_cast<char>(con.cells[static_cast<std::size_t>((row - 1) * kCols + c)].ch);
  }
  return text;
}

int cellColor(const Console& con, int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kCols) {
    return 0;
  }
  return con.cells[static_cast<std::size_t>((row - 1) * kCols + column - 1)].color;
}

}  // namespace console
