// The screen model: cells, cursor, colours, the print region with its scrolling,
// and the status field of row 1.
//
// A character printed into column 80 leaves the cursor just past the row (column
// 81) instead of wrapping at once; the wrap happens before the next character.
// So a text that fills a row to column 80 followed by a line end gives one line
// end, not an empty row, and a row printed at the bottom of the region does not
// scroll before the program asks for a line end.

#include <algorithm>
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

void showRunningStatus(Console& con, std::string_view text) {
  placeCursor(con, kStatusRow, kStatusColumn);
  setColor(con, kColorStatus);
  printLine(con, text);
  setColor(con, kColorNormal);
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

RowCells rowCells(const Console& con, int row) {
  RowCells cells{};
  const int r = clampInt(row, 1, kRows);
  std::memcpy(cells.data(), &con.cells[static_cast<std::size_t>((r - 1) * kCols)],
              sizeof(platform::ScreenCell) * cells.size());
  return cells;
}

void restoreRow(Console& con, int row, const RowCells& cells) {
  dispatchKeys(con);
  std::memcpy(&cellAt(con, clampInt(row, 1, kRows), 1), cells.data(),
              sizeof(platform::ScreenCell) * cells.size());
}

std::vector<std::string> wrapMessage(std::string_view text, int width, int indent, int maxRows) {
  const std::size_t room = static_cast<std::size_t>(std::max(width, 1));
  const std::string lead = blanks(std::clamp(indent, 0, width - 1));
  std::vector<std::string> rows;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view head = rows.empty() ? std::string_view() : std::string_view(lead);
    const std::size_t fits = room - head.size();
    if (rest.size() <= fits) {
      rows.push_back(std::string(head) + std::string(rest));
      break;
    }
    // The last blank that leaves the row within its width, or the last "/" of
    // a path, after which it breaks; neither: the word is cut.
    std::size_t cut = rest.rfind(' ', fits);
    std::size_t next = cut;
    if (cut == std::string_view::npos || cut == 0) {
      cut = 0;
    } else {
      next = cut + 1;
    }
    if (const std::size_t slash = rest.rfind('/', fits - 1);
        slash != std::string_view::npos && slash + 1 > cut && slash > 0) {
      cut = slash + 1;
      next = cut;
    }
    if (cut == 0) {
      cut = fits;
      next = fits;
    }
    rows.push_back(std::string(head) + std::string(rest.substr(0, cut)));
    rest = rest.substr(next);
    while (!rest.empty() && rest.front() == ' ') {
      rest.remove_prefix(1);
    }
  }
  if (maxRows > 0 && rows.size() > static_cast<std::size_t>(maxRows)) {
    // The end of the message on the last row, after "...", from a word's start
    // where one begins within it.
    rows.resize(static_cast<std::size_t>(maxRows));
    const std::string head = (maxRows == 1 ? std::string() : lead) + "...";
    const std::size_t fits = room > head.size() + 1 ? room - head.size() - 1 : 0;
    std::string_view end = text.substr(text.size() - std::min(fits, text.size()));
    if (const std::size_t blank = end.find(' ');
        blank != std::string_view::npos && blank + 1 < end.size() && blank < fits / 2) {
      end.remove_prefix(blank + 1);
    }
    rows.back() = head + " " + std::string(end);
  }
  return rows;
}

void printWrappedLine(Console& con, std::string_view text) {
  // Broken as a whole row with the columns before the cursor taken.
  const std::size_t before = static_cast<std::size_t>(std::clamp(con.column, 1, kCols) - 1);
  std::vector<std::string> rows =
      wrapMessage(blanks(static_cast<int>(before)) + std::string(text), kCols, 4, 0);
  if (rows.empty()) {
    rows.emplace_back();
  }
  rows.front().erase(0, std::min(before, rows.front().size()));
  for (const std::string& row : rows) {
    printLine(con, row);
  }
}

int cellColor(const Console& con, int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kCols) {
    return 0;
  }
  return con.cells[static_cast<std::size_t>((row - 1) * kCols + column - 1)].color;
}

}  // namespace console
