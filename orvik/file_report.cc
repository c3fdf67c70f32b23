#include "orvik/file_report.h"

#include <string>
#include <vector>

namespace orvik {

namespace {

constexpr int kMessageRow = 23;
constexpr int kPromptRow = 24;
// Never column 80: a character there would wrap into the label line.
constexpr int kMessageWidth = 79;

}  // namespace

void reportFileFailure(console::Console& con, std::string_view text) {
  int row = console::cursorRow(con);
  int column = console::cursorColumn(con);
  // A message too long for row 23 (a long path, the system's reason) begins a
  // row higher, broken at a blank; that row is put back afterwards.
  const std::vector<std::string> rows =
      console::wrapMessage("### " + std::string(text), kMessageWidth, 4, 2);
  const int top = kMessageRow - static_cast<int>(rows.size()) + 1;
  const console::RowCells above = console::rowCells(con, top);
  for (int r = top; r <= kMessageRow; ++r) {
    console::placeCursor(con, r, 1);
    console::printText(con, console::blanks(kMessageWidth));
  }
  console::setColor(con, console::kColorError);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    console::placeCursor(con, top + static_cast<int>(i), 1);
    console::printText(con, rows[i]);
  }
  console::setColor(con, console::kColorNormal);
  console::beep(con);
  console::placeCursor(con, kPromptRow, 1);
  console::printText(con, "--> Press any key to continue ");
  console::waitKey(con);
  console::placeCursor(con, kMessageRow, 1);
  console::printText(con, console::blanks(kMessageWidth));
  console::placeCursor(con, kPromptRow, 1);
  console::printText(con, console::blanks(kMessageWidth));
  if (top < kMessageRow) {
    console::restoreRow(con, top, above);
  }
  console::placeCursor(con, row, column);
}

}  // namespace orvik
