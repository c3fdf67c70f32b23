#include "platform/window.h"

#include <algorithm>

namespace platform {

bool windowFits(int rows, int cols) {
  return rows >= kScreenRows && cols >= kScreenCols;
}

std::string windowTooSmallMessage(int rows, int cols) {
  std::string line = "Please make this window at least " + std::to_string(kScreenCols) + " x " +
                     std::to_string(kScreenRows) + " (it is " + std::to_string(cols) + " x " +
                     std::to_string(rows) + ")";
  line.resize(std::min(line.size(), static_cast<std::size_t>(std::max(cols, 0))));
  return line;
}

void windowResized(WindowState& w, const WindowDrawing& d, int rows, int cols) {
  w.rows = rows;
  w.cols = cols;
  w.tooSmall = !windowFits(rows, cols);
  if (w.tooSmall) {
    d.showMessage(windowTooSmallMessage(rows, cols));
  } else {
    // Also when the window only grew: a terminal may have moved or brought back
    // lines of its own with the new size.
    d.drawPicture(true);
  }
}

void presentInWindow(WindowState& w, const WindowDrawing& d, const ScreenImage& cells,
                     int cursorRow, int cursorCol) {
  w.picture = cells;
  w.cursorRow = std::clamp(cursorRow, 1, kScreenRows);
  w.cursorCol = std::clamp(cursorCol, 1, kScreenCols);
  if (!w.tooSmall) {
    d.drawPicture(false);
  }
}

void keepWindowFitting(WindowState& w, const WindowDrawing& d, const WindowEvents& e) {
  int rows = 0;
  int cols = 0;
  if (e.takeResize(&rows, &cols)) {
    windowResized(w, d, rows, cols);
  }
  while (w.tooSmall) {
    if (!e.awaitEvent()) {
      return;
    }
    // Dropped before the picture comes back: what is typed after it is typed on
    // a visible screen.
    e.dropTypedKeys();
    e.actOnTermination();
    if (e.takeResize(&rows, &cols)) {
      windowResized(w, d, rows, cols);
    }
  }
}

}  // namespace platform
