/*
 * Shows one failure message on rows 23 and 24 and holds the caller until a key is pressed. The
 * cursor position is taken before the first print and restored last, so the caller can go on
 * printing where it stood.
 */
#include "orvik/file_report.h"

#include <string>

namespace orvik {

void reportFileFailure(console::Console& con, std::string_view text) {
  int row = console::cursorRow(con);
  int column = console::cursorColumn(con);
  std::string line = "### " + std::string(text);
  // The message must not wrap into the label line.
  if (line.size() > 79) {
    // "### " counts too, so 75 characters of the text remain.
    line.resize(79);
  }
  console::placeCursor(con, 23, 1);
  console::printText(con, console::blanks(79));
  console::placeCursor(con, 23, 1);
  console::setColor(con, console::kColorError);
  console::printText(con, line);
  console::setColor(con, console::kColorNormal);
  console::beep(con);
  console::placeCursor(con, 24, 1);
  console::printText(con, "--> Press any key to continue ");
  console::waitKey(con);
  console::placeCursor(con, 23, 1);
  console::printText(con, console::blanks(79));
  console::placeCursor(con, 24, 1);
  console::printText(con, console::blanks(79));
  console::placeCursor(con, row, column);
}

}  // namespace orvik
