// The operator's window and the program's 80 x 25 picture in it, the same for
// both backends. The window may have any size. While it is smaller than the
// picture the operator sees one line asking for a larger window and the program
// waits, dropping the keys typed meanwhile (they were typed blind); once the
// window is large enough again the picture is drawn whole, since nothing the
// window showed before can be trusted. The backend gives the drawing and the
// events; the decisions are made here.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace platform {

// The window holds the whole picture.
bool windowFits(int rows, int cols);
// The line shown in a window that is too small, cut to its width.
std::string windowTooSmallMessage(int rows, int cols);

struct WindowState {
  int rows = kScreenRows;
  int cols = kScreenCols;
  bool tooSmall = false;
  ScreenImage picture{};  // the last picture presented
  int cursorRow = 1;      // its cursor, from 1
  int cursorCol = 1;
};

// How a backend draws in its window.
struct WindowDrawing {
  // Blanks the window and shows line at its top left, the cursor after it.
  std::function<void(const std::string& line)> showMessage;
  // Draws WindowState::picture with its cursor. whole: nothing the window shows
  // is known, everything is drawn; otherwise the changes since the last picture.
  std::function<void(bool whole)> drawPicture;
};

// What happens around the window, as the backend learns it.
struct WindowEvents {
  // Blocks until a key, a change of the window's size or a signal may have
  // come; false when the backend cannot wait (the program then goes on, and
  // draws nothing while the window is too small).
  std::function<bool()> awaitEvent;
  // Drops the keys typed so far.
  std::function<void()> dropTypedKeys;
  // Acts on a termination signal that came (which may end the program).
  std::function<void()> actOnTermination;
  // The window's size, once after each change of it; false when none came.
  std::function<bool(int* rows, int* cols)> takeResize;
};

// The window is rows x cols now: the message, or the whole picture.
void windowResized(WindowState& w, const WindowDrawing& d, int rows, int cols);
// A new picture: drawn at once unless the window is too small.
void presentInWindow(WindowState& w, const WindowDrawing& d, const ScreenImage& cells,
                     int cursorRow, int cursorCol);
// Takes a change of the size that came and, while the window is too small,
// waits for it to become large enough, dropping the keys typed meanwhile.
void keepWindowFitting(WindowState& w, const WindowDrawing& d, const WindowEvents& e);

}  // namespace platform
