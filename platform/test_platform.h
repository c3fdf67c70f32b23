// The test backend: a headless 80 x 25 screen, scripted key presses, a virtual
// clock that moves only when the program waits or the test says so, an in-process
// serial peer and a recorded printer. A wait advances the clock to the next thing
// that can happen (a scripted key, a byte of the peer, the wait's own deadline), so
// a 25 s time-out or a midnight crossing takes no real time. When a program waits
// for input that no script will ever give, the backend throws ScriptExhausted, the
// one exception of the project, which the test catches to end the run.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/serial_peer.h"
#include "platform/window.h"

namespace platform {

// Thrown by the test backend only, never by product code: the program waits for
// input that the script does not give, or it has run far past the last scripted
// event, or it spins without ever letting the clock move.
struct ScriptExhausted {
  std::string reason;
};

class TestPlatform final : public Platform {
 public:
  TestPlatform();
  // The window's hooks point at this backend.
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  // --- Clock. The virtual clock starts at 0 s on 01-01-2025 at 10:00:00.
  double now() const { return now_; }
  // Moves the clock forward (a negative or zero step does nothing).
  void advance(double seconds);
  // Sets the time of day without moving now(); the date stays.
  void setTimeOfDay(float secondsSinceMidnight);
  // Sets today's date; midnight crossings move it on.
  void setDate(int year, int month, int day);

  // --- Keys. Keys due at the same time come in the order they were scripted.
  void pressKey(int key);
  void pressKeyAt(double time, int key);
  // Each character is one key ('\r' is Enter), all due now.
  void typeText(std::string_view text);
  void typeTextAt(double time, std::string_view text);
  // Function key Fn, n = 1..10.
  void pressF(int n);
  // One step of an idle script: the next time the program waits without a
  // deadline and nothing is scheduled, these keys are pressed at once. Steps are
  // used in order, before whenIdle is asked.
  void pressWhenIdle(std::vector<int> keys);
  void typeWhenIdle(std::string_view text);
  // An idle step that runs action (which may look at the screen, script keys,
  // change the window's size...).
  void doWhenIdle(std::function<void(TestPlatform&)> action);
  // Scripted keys not yet taken by the program (idle steps not counted).
  std::size_t keysLeft() const { return keys_.size(); }
  std::size_t idleStepsLeft() const { return idleSteps_.size(); }

  // Asked when the program waits without a deadline and nothing is scheduled, and
  // when the run passes the idle limit; it may look at the screen and script more
  // keys. It returns false when it has nothing more to give.
  std::function<bool(TestPlatform&)> whenIdle;
  // How far the clock may run past the last scripted event before the run ends.
  double idleLimitSeconds = 4.0 * 3600.0;

  // Asked after each picture the program presents; it may look at the screen
  // and script keys or changes of the window.
  std::function<void(TestPlatform&)> whenPresented;

  // --- Screen as last presented.
  const ScreenImage& screen() const { return screen_; }
  // Text of row 1..25, 80 characters.
  std::string screenRow(int row) const;
  int screenColor(int row, int column) const;
  int shownCursorRow() const { return cursorRow_; }
  int shownCursorColumn() const { return cursorColumn_; }
  int presentCount() const { return presentCount_; }
  // When each wait of the program began (the clock's time).
  const std::vector<double>& waitStarts() const { return waitStarts_; }
  // The terminal takes no output from from to until (seconds of now()), as a
  // stopped terminal or a frozen link: pictures presented meanwhile do not
  // reach the screen, and hold nothing up; the first one after shows the
  // program's state of then.
  void stallScreen(double from, double until) {
    stallFrom_ = from;
    stallUntil_ = until;
  }
  int stalledPresents() const { return stalledPresents_; }
  int bellCount() const { return bells_; }

  // --- The operator's window: its size, and the cells it shows. It starts at
  // 80 x 25. A change of its size is taken by the program at its next call, as
  // a window change signal would be; the window keeps the cells that still fit
  // and shows blanks in the rest until the program draws there.
  void resizeWindow(int rows, int cols) { resizeWindowAt(now_, rows, cols); }
  void resizeWindowAt(double time, int rows, int cols);
  int windowRows() const { return windowRows_; }
  int windowCols() const { return windowCols_; }
  // Row 1..windowRows() as the window shows it, windowCols() characters.
  std::string windowRow(int row) const;
  ScreenCell windowCell(int row, int col) const;
  // The window as the operator sees it at one moment.
  struct WindowShot {
    int rows = 0;
    int cols = 0;
    std::vector<ScreenCell> cells;  // row-major, rows x cols
    int cursorRow = 1;
    int cursorCol = 1;
    bool operator==(const WindowShot&) const = default;
    ScreenCell cell(int row, int col) const {
      return cells[static_cast<std::size_t>((row - 1) * cols + col - 1)];
    }
    std::string row(int row) const;
  };
  WindowShot windowShot() const;
  // Each change of the size the program took: the window just before it, and
  // once the program has answered it (the request for a larger window, or the
  // picture).
  struct WindowChange {
    double time = 0;
    WindowShot before;
    WindowShot after;
  };
  const std::vector<WindowChange>& windowChanges() const { return windowChanges_; }
  // Keys typed while the window was too small, which the program dropped.
  int keysDroppedInSmallWindow() const { return keysDropped_; }

  // --- Printer.
  const std::vector<std::string>& printedLines() const { return printed_; }
  // Every later printLine fails with this message.
  void failPrinter(std::string message);

  // --- Serial port.
  void setPeer(SerialPeer* peer) { peer_ = peer; }
  // Opening COM port fails with message.
  void failOpen(int port, std::string message);
  // The next serialBytesWaiting or serialRead, whichever comes first, fails as it
  // does when the device vanishes.
  void failNextRead(std::string message = "Serial port read error: device is gone");
  // The device goes away now, as an unplugged adapter: the next read fails,
  // bytes the peer sends meanwhile are lost, and opening the port fails until
  // the device comes back at backAt (never when infinite). A program that
  // watches the port's name is woken at backAt.
  void vanishSerial(double backAt);
  // The port whose name the program watches (watchSerialName), 0 for none.
  int watchedPort() const { return watchedPort_; }
  bool serialOpen() const { return openPort_ != 0; }
  int openPort() const { return openPort_; }

  // --- Platform.
  void present(const ScreenImage& cells, int cursorRow, int cursorCol) override;
  void ringBell() override { ++bells_; }
  bool pollKey(int* key) override;
  float secondsSinceMidnight() override;
  double steadySeconds() override { return now_; }
  std::string dateText() override;
  std::string timeText() override;
  void waitForInput(float timeoutSeconds) override;
  void waitLeavingSerial(float timeoutSeconds) override;
  [[nodiscard]] bool openSerial(int port, std::string* err) override;
  void closeSerial() override;
  void watchSerialName(int port) override;
  [[nodiscard]] bool serialWrite(std::string_view bytes, std::string* err) override;
  [[nodiscard]] bool serialBytesWaiting(int* count, std::string* err) override;
  [[nodiscard]] bool serialRead(std::string* bytes, std::size_t maxBytes,
                                std::string* err) override;
  [[nodiscard]] bool printLine(std::string_view line, std::string* err) override;

 private:
  double wallSeconds() const { return now_ + wallOffset_; }
  bool inputReady() const;
  double nextEventTime() const;
  bool runIdleScript();
  void noteEvent(double time);
  void pullPeerBytes();
  void keepFitting();
  bool resizeDue() const;
  bool takeResize(int* rows, int* cols);
  bool awaitWindowEvent();
  void dropTypedKeys();
  void showTooSmall(const std::string& line);
  void drawPicture(bool whole);
  void putCell(int row, int col, ScreenCell cell);
  void noteChangeAnswered();

  double now_ = 0;
  // Seconds since midnight of day baseDay_ (days since 1970-01-01) at now_ = 0.
  double wallOffset_ = 0;
  long baseDay_ = 0;
  double lastEvent_ = 0;
  long spins_ = 0;
  // In waitLeavingSerial: the peer's bytes end no wait.
  bool leavingSerial_ = false;

  std::multimap<double, int> keys_;
  struct IdleStep {
    std::vector<int> keys;
    std::function<void(TestPlatform&)> action;
  };
  std::deque<IdleStep> idleSteps_;

  ScreenImage screen_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int presentCount_ = 0;
  std::vector<double> waitStarts_;
  double stallFrom_ = 0;
  double stallUntil_ = 0;
  int stalledPresents_ = 0;
  int bells_ = 0;

  // The window: the decisions are those of the real backend (window.h).
  std::multimap<double, std::pair<int, int>> resizes_;  // rows, cols
  WindowState window_;
  const WindowDrawing drawing_{[this](const std::string& line) { showTooSmall(line); },
                               [this](bool whole) { drawPicture(whole); }};
  const WindowEvents windowEvents_{[this] { return awaitWindowEvent(); },
                                   [this] { dropTypedKeys(); }, [] {},
                                   [this](int* rows, int* cols) { return takeResize(rows, cols); }};
  int windowRows_ = kScreenRows;
  int windowCols_ = kScreenCols;
  std::vector<ScreenCell> windowCells_;
  int windowCursorRow_ = 1;
  int windowCursorCol_ = 1;
  // What the window shows of the picture, as far as the drawing knows; a cell
  // of a different colour than any picture's where nothing is known.
  ScreenImage drawn_{};
  std::vector<WindowChange> windowChanges_;
  bool changeAnswered_ = true;
  int keysDropped_ = 0;

  std::vector<std::string> printed_;
  std::string printerError_;

  SerialPeer* peer_ = nullptr;
  int openPort_ = 0;
  std::map<int, std::string> openErrors_;
  bool failRead_ = false;
  bool deviceGone_ = false;
  double deviceBackAt_ = 0;
  int watchedPort_ = 0;
  std::string readError_;
  std::string received_;
};

// A serial peer that answers commands from a table and records what the host
// sent. The host's bytes are collected until they spell a command of the table
// (a command may be several characters, such as character 20 followed by 3);
// bytes that start no command get the default reply, when one is set, or none.
class ScriptedPeer final : public SerialPeer {
 public:
  // Answers command with line and a carriage return, delay seconds after it was
  // sent. Several replies for one command are given in turn; the last one stays.
  void addReply(std::string command, std::string_view line, double delay = 0);
  // The same with the bytes exactly as given (an empty text: no answer).
  void addRawReply(std::string command, std::string bytes, double delay = 0);
  // Answer to any command not in the table (line and a carriage return).
  void setDefaultReply(std::string_view line, double delay = 0);
  void clearDefaultReply() { hasDefault_ = false; }
  // Bytes the instrument sends on its own at the given time.
  void sendAt(double time, std::string bytes);

  // Everything the host sent, in order.
  const std::string& sent() const { return sent_; }
  // The commands recognised so far, table entries and others alike.
  const std::vector<std::string>& commands() const { return commands_; }
  int timesSent(std::string_view command) const;

  void hostWrote(double now, std::string_view bytes) override;
  double nextByteTime() const override;
  std::string takeBytes(double now) override;

 private:
  struct Reply {
    std::string bytes;
    double delay = 0;
  };
  void answer(double now, const std::string& command);

  std::map<std::string, std::deque<Reply>> table_;
  bool hasDefault_ = false;
  Reply default_;
  std::string partial_;
  std::string sent_;
  std::vector<std::string> commands_;
  std::multimap<double, std::string> outgoing_;
};

}  // namespace platform
