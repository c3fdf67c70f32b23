// The seam between the programs and the host: terminal, keyboard, clock, waiting,
// serial port and printer. Each program takes a Platform and never reaches the host
// any other way. The real backend (platform_posix) uses ncurses, termios and poll();
// the test backend (test_platform) keeps a headless screen, scripted keys, a virtual
// clock and an in-process serial peer. Files are reached through files.h and
// paths.h, which both backends share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// One character cell: a code-page-437 character and a PC colour byte
// (foreground 0..15 in the low nibble, background 0..7 in the high nibble).
struct ScreenCell {
  uint8_t ch = ' ';
  uint8_t color = 7;
  bool operator==(const ScreenCell&) const = default;
};

// Row-major cells, row 1 column 1 first.
using ScreenImage = std::array<ScreenCell, kScreenRows * kScreenCols>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Shows the screen model with the cursor at (row, col), both from 1; the backend
  // sends only the cells that changed since the last call.
  virtual void present(const ScreenImage& cells, int cursorRow, int cursorCol) = 0;
  // Rings the terminal bell once.
  virtual void ringBell() = 0;

  // Takes the next key press without waiting; false when none is waiting.
  virtual bool pollKey(int* key) = 0;

  // Local time of day in seconds since midnight.
  virtual float secondsSinceMidnight() = 0;
  // Seconds on a clock that only goes forward, finer than the time of day (whose
  // steps are milliseconds): for the short times of a stream.
  virtual double steadySeconds() = 0;
  // Whether a file sync asked for without waiting (LogSync) runs on a thread of
  // its own; otherwise it is done at once, on the program's clock.
  virtual bool syncsOnAThread() const { return false; }
  // Today's date as "MM-DD-YYYY".
  virtual std::string dateText() = 0;
  // The time of day as "HH:MM:SS".
  virtual std::string timeText() = 0;

  // Blocks until a key is waiting, a serial byte has arrived, or timeoutSeconds
  // have passed (a negative timeout waits without a deadline). Returns at once when
  // something is already waiting.
  virtual void waitForInput(float timeoutSeconds) = 0;
  // The same wait, except that serial bytes arriving meanwhile do not end it: they
  // wait in the port for a later read. A terminal that takes a stream gathers it
  // this way, a piece per pass instead of a pass per byte. A backend without such
  // a wait ends it for serial bytes too, which only costs an earlier pass.
  virtual void waitLeavingSerial(float timeoutSeconds) { waitForInput(timeoutSeconds); }

  // Opens COM1 or COM2 (port 1 or 2) at 19200 8N1 for exclusive use. On failure
  // fills err with one displayable line.
  [[nodiscard]] virtual bool openSerial(int port, std::string* err) = 0;
  // Closes the port; harmless when it is not open.
  virtual void closeSerial() = 0;
  // After the device went away: later waits also end when the name of COMn (port
  // 1 or 2) may lead to a device again, so that the program tries openSerial
  // then. Port 0 ends the watch.
  virtual void watchSerialName(int port) { (void)port; }
  [[nodiscard]] virtual bool serialWrite(std::string_view bytes, std::string* err) = 0;
  // Number of received bytes waiting to be read.
  [[nodiscard]] virtual bool serialBytesWaiting(int* count, std::string* err) = 0;
  // Reads up to maxBytes of what is waiting (possibly none) into bytes.
  [[nodiscard]] virtual bool serialRead(std::string* bytes, std::size_t maxBytes,
                                        std::string* err) = 0;

  // Sends one line of text to the printer.
  [[nodiscard]] virtual bool printLine(std::string_view line, std::string* err) = 0;
};

}  // namespace platform
