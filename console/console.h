// The console of the three programs: a fixed 80 x 25 text screen kept as a model
// of cells, with cursor, colours and a print region; one-key and line entry; beep,
// tone and delays measured on the time of day; and the function-key events (labels
// on row 25, a handler per key slot, dispatch at every step boundary and inside
// every wait). All operations work on one Console record; the model is copied to
// the platform's terminal at each wait, so tests read the cells directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace console {

inline constexpr int kRows = platform::kScreenRows;
inline constexpr int kCols = platform::kScreenCols;
inline constexpr int kLabelRow = 25;
// The status field of ORVIK: row 1, columns 52..79.
inline constexpr int kStatusRow = 1;
inline constexpr int kStatusColumn = 52;
inline constexpr int kStatusWidth = 28;
// The other zones of ORVIK's screen, which the link's messages share: messages and
// entries from row 20, hints and questions on row 23, row 24 the last one above
// the label line.
inline constexpr int kMessageRow = 20;
inline constexpr int kHintRow = 23;
inline constexpr int kLastTextRow = 24;

// Colours by their role.
inline constexpr int kColorNormal = 7;
inline constexpr int kColorTitle = 14;
inline constexpr int kColorStatus = 15;
inline constexpr int kColorReply = 10;
inline constexpr int kColorError = 12;

using KeyHandler = std::function<void()>;

// Key slots 1..10 are F1..F10; 16..19 are user-defined keys.
inline constexpr int kFirstUserSlot = 16;
inline constexpr int kLastUserSlot = 19;
inline constexpr int kSlotCount = 20;  // index 0 and 11..15 unused

struct KeySlot {
  std::string label;
  KeyHandler handler;
  bool enabled = false;
  bool pending = false;  // pressed while enabled, handler not yet run
  // Held: its handler runs and a new press waits until it returns. Rebinding the
  // slot, or enabling it after it was disabled, lets it dispatch again at once.
  bool running = false;
  // Keys typed ahead before the press that made the slot pending, counted from the
  // start of the run (see Console::handlersTakeOnlyLaterKeys).
  std::uint64_t keysBefore = 0;
  // User-defined keys: keyboard-flag byte and scan code (Esc is scan code 1).
  bool defined = false;
  int flags = 0;
  int scanCode = 0;
};

// PC scan codes and keyboard-flag bits for the user-defined keys. The host has no
// lock states, so the Num Lock, Caps Lock and Shift bits of a slot are ignored; the
// Ctrl and Alt bits must match.
inline constexpr int kScanEsc = 1;
inline constexpr int kScanQ = 0x10;
inline constexpr int kFlagShift = 0x03;
inline constexpr int kFlagCtrl = 0x04;
inline constexpr int kFlagAlt = 0x08;
inline constexpr int kFlagNumLock = 0x20;
inline constexpr int kFlagCapsLock = 0x40;

struct Console {
  platform::Platform* platform = nullptr;
  platform::ScreenImage cells{};
  int row = 1;
  int column = 1;
  int foreground = kColorNormal;
  int background = 0;
  int regionTop = 1;
  int regionBottom = 24;
  std::array<KeySlot, kSlotCount> slots{};
  bool labelLineShown = false;
  // A function key whose slot is disabled is typed ahead like any other key
  // instead of being dropped (a terminal passes every key to the instrument).
  bool typeDisabledFunctionKeys = false;
  // Keys typed that no enabled slot took, for waitKey and the line entries. At most
  // kTypeAheadLimit are kept; a key beyond them is dropped with a beep.
  std::deque<int> typeAhead;
  // A key that ends a line entry at once, whatever was typed (0: none), so that a
  // program's way out also works while it asks for a line; entryEnded then tells
  // the caller, and the entry gives 0 or the empty text.
  int entryEndKey = 0;
  bool entryEnded = false;
  // Keys taken from typeAhead since the start; with its size, the count of every
  // key typed ahead so far.
  std::uint64_t typeAheadTaken = 0;
  // A handler takes only keys typed with or after the press that runs it: the keys
  // typed ahead before that press are dropped with a beep when the handler starts,
  // so that a letter typed while nothing was asked never answers its question.
  bool handlersTakeOnlyLaterKeys = false;
  // When waitPassPaced or waitPassGathering last showed the screen (time of
  // day); whether it has.
  float shownAt = 0;
  bool shown = false;
  // Key handlers run so far. A caller that sets up a state and then waits (an idle
  // loop restoring its labels) sees from it whether a handler ran meanwhile and
  // changed that state again.
  std::uint64_t handlerRuns = 0;
};

// Room for a pasted entry line of 255 characters several times over.
inline constexpr std::size_t kTypeAheadLimit = 1024;

// Starts a console on the platform with a blank screen, region 1..24, colour 7.
void initConsole(Console& con, platform::Platform* platform);

// --- Screen
void placeCursor(Console& con, int row, int column);
void setColor(Console& con, int foreground);
void setColor(Console& con, int foreground, int background);
// Prints at the cursor and leaves the cursor after the text; text that passes
// column 80 wraps to the next row of the print region.
void printText(Console& con, std::string_view text);
// Prints the text, then ends the line; at the bottom of the region it scrolls.
void printLine(Console& con, std::string_view text = {});
// Advances the cursor with blanks to the given column.
void tabTo(Console& con, int column);
std::string blanks(int n);
void setPrintRegion(Console& con, int top, int bottom);
// Blanks the rows of the region; cursor to its first row, column 1.
void clearRegion(Console& con);
// Region top..24, cleared, region back to 1..24; the caller places the cursor.
void clearRows(Console& con, int top);
int cursorRow(const Console& con);
int cursorColumn(const Console& con);
// Running-status text from column 52 of row 1 in the current colour.
void showStatus(Console& con, std::string_view text);
// Running status: the text from row 1, column 52 in colour 15 and a line end, then
// colour 7 again.
void showRunningStatus(Console& con, std::string_view text);
// Blanks the status field (28 blanks from row 1, column 52).
void blankStatus(Console& con);
// Text of a screen row (1..25), columns 1..80, for tests and the listings.
std::string rowText(const Console& con, int row);
// The 80 cells of a row (1..25), to be put back later with restoreRow.
using RowCells = std::array<platform::ScreenCell, 80>;
RowCells rowCells(const Console& con, int row);
void restoreRow(Console& con, int row, const RowCells& cells);
// A message broken at blanks (or after the "/" of a path) into rows of at most
// width characters; the rows after the first begin with indent blanks, a word
// longer than a row is cut.
// Where it needs more than maxRows rows, the last one holds "..." and the end
// of the message (where a system's reason stands).
std::vector<std::string> wrapMessage(std::string_view text, int width, int indent, int maxRows);
// Prints the text from the cursor with a line end, broken at blanks into rows
// that fit (the first from the cursor's column, the others indented by 4).
void printWrappedLine(Console& con, std::string_view text);
// Colour byte of a cell.
int cellColor(const Console& con, int row, int column);

// --- Keyboard
// Waits for a key that no enabled slot takes and returns it as a one-character
// text (a function or cursor key gives the empty text, which answers nothing).
std::string waitKey(Console& con);
// Line entry of one item: prompt, "? ", the typed line. A comma or letters in a
// number give "Redo from start" and a new prompt.
std::string readLine(Console& con, std::string_view prompt, bool stayOnLine = false);
float readNumber(Console& con, std::string_view prompt, bool stayOnLine = false);
// The whole line as typed, commas included; no "? ", nothing refused.
std::string readWholeLine(Console& con, bool stayOnLine = false);

// --- Texts of the entries
// The text without its leading and trailing blanks.
std::string_view trimBlanks(std::string_view text);
// The text with its letters in upper case; answers are compared this way.
std::string upperCase(std::string_view text);

// --- Sound and time
void beep(Console& con);
// A tone for ticks of 1/18.2 s; key dispatch goes on meanwhile.
void tone(Console& con, int frequencyHz, int ticks);
// Waits the given seconds on the time of day, across midnight.
void delaySeconds(Console& con, float seconds);
// Seconds elapsed since start (seconds since midnight), with 86400 added when
// midnight has passed.
float elapsedSince(Console& con, float start);
float timeOfDay(Console& con);

// --- Step boundaries and waiting
// Runs the handlers of pending keys; every console and link operation calls it.
void dispatchKeys(Console& con);
// One pass of a wait: shows the screen, waits for input or at most maxSeconds
// (negative: no deadline), takes the keys that arrived, runs pending handlers.
void waitPass(Console& con, float maxSeconds);
// The same for a pass that may come very often (a terminal taking a stream of
// bytes): the screen is shown at once when it was last shown minGap seconds ago
// or more, else the showing is left to a later pass, and this wait ends when
// the gap is over.
void waitPassPaced(Console& con, float maxSeconds, float minGap);
// A pass of a terminal in the middle of a stream: shows the screen, then waits
// for a key or at most maxSeconds while the serial bytes that arrive meanwhile
// gather in the port for the next read (they do not end the wait).
void waitPassGathering(Console& con, float maxSeconds);
// A pass of a terminal that decides itself when the screen is shown (a frame
// clock): shows it when show is set, then waits for input or at most maxSeconds;
// with leaveSerial, serial bytes arriving meanwhile gather in the port instead
// of ending the wait.
void waitPassShowing(Console& con, float maxSeconds, bool show, bool leaveSerial);

// --- Function-key events
void setKeyLabel(Console& con, int n, std::string_view label);
void bindKey(Console& con, int n, KeyHandler handler);
void enableKey(Console& con, int n);
void disableKey(Console& con, int n);
void showLabelLine(Console& con);
void hideLabelLine(Console& con);
void defineUserKey(Console& con, int n, int flags, int scanCode);

void blankAllKeys(Console& con);
void clearAllKeys(Console& con);
void enableAllKeys(Console& con);
void disableFirstSixKeys(Console& con);
void enableFirstSixKeys(Console& con);

// PC scan code of a key code of platform/keys.h (Esc 1, Q and Ctrl+Q 0x10), 0 when
// the key has none.
int scanCodeOf(int key);
// Keyboard-flag bits that a key code implies: kFlagCtrl for Ctrl+letters, else 0.
int keyFlagsOf(int key);
// The key as the PC keyboard gives it to a program: one character, or character 0
// and the scan code for a function or cursor key; empty when it has no text.
std::string pcKeyText(int key);
// Takes a key that no enabled slot took, without waiting; false when none is
// there. A pass of the caller's loop must still go through waitPass.
bool takeKey(Console& con, int* key);

}  // namespace console
