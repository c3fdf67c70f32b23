// Function-key events: key slots, the label line on row 25, routing of key
// presses to slots, and dispatch of pending handlers at step boundaries.

#include "platform/keys.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace console {

namespace {

// Label line: ten cells of eight columns, the key number right-aligned in two
// columns in normal colour, then six label characters in reverse video.
constexpr int kCellWidth = 8;
constexpr int kLabelChars = 6;
constexpr uint8_t kNumberColor = 7;
constexpr uint8_t kLabelColor = 0x70;
constexpr int kHandledFlags = kFlagCtrl | kFlagAlt;

bool isFunctionSlot(int n) {
  return n >= 1 && n <= 10;
}
bool isUserSlot(int n) {
  return n >= kFirstUserSlot && n <= kLastUserSlot;
}
bool isSlot(int n) {
  return isFunctionSlot(n) || isUserSlot(n);
}

void putLabelCell(Console& con, int column, char ch, uint8_t color) {
  platform::ScreenCell& cell =
      con.cells[static_cast<std::size_t>((kLabelRow - 1) * kCols + column - 1)];
  cell.ch = static_cast<uint8_t>(ch);
  cell.color = color;
}

void drawLabelLine(Console& con) {
  for (int n = 1; n <= 10; ++n) {
    const int first = (n - 1) * kCellWidth + 1;
    const std::string number = std::to_string(n);
    putLabelCell(con, first, number.size() > 1 ? number[0] : ' ', kNumberColor);
    putLabelCell(con, first + 1, number.back(), kNumberColor);
    const std::string& label = con.slots[static_cast<std::size_t>(n)].label;
    for (int i = 0; i < kLabelChars; ++i) {
      const auto at = static_cast<std::size_t>(i);
      putLabelCell(con, first + 2 + i, at < label.size() ? label[at] : ' ', kLabelColor);
    }
  }
}

void blankLabelLine(Console& con) {
  for (int c = 1; c <= kCols; ++c) {
    putLabelCell(con, c, ' ', kColorNormal);
  }
}

void redrawLabels(Console& con) {
  if (con.labelLineShown) {
    drawLabelLine(con);
  }
}

KeySlot& slotOf(Console& con, int n) {
  return con.slots[static_cast<std::size_t>(n)];
}

// A press of an enabled slot becomes pending; a press of a disabled function key
// is dropped, so it never answers a question (unless the console types them
// ahead); any other key is typed ahead.
void typeAheadKey(Console& con, int key) {
  if (con.typeAhead.size() >= kTypeAheadLimit) {
    if (con.platform != nullptr) {
      con.platform->ringBell();
    }
    return;
  }
  con.typeAhead.push_back(key);
}

void markPending(Console& con, KeySlot& slot) {
  slot.pending = true;
  slot.keysBefore = con.typeAheadTaken + con.typeAhead.size();
}

// Before a handler runs: the keys typed ahead of its press go, each with a beep.
void dropKeysBefore(Console& con, const KeySlot& slot) {
  if (!con.handlersTakeOnlyLaterKeys) {
    return;
  }
  while (!con.typeAhead.empty() && con.typeAheadTaken < slot.keysBefore) {
    con.typeAhead.pop_front();
    ++con.typeAheadTaken;
    if (con.platform != nullptr) {
      con.platform->ringBell();
    }
  }
}

void routeKey(Console& con, int key) {
  const int fn = platform::functionKeyNumber(key);
  if (fn != 0) {
    KeySlot& slot = slotOf(con, fn);
    if (slot.enabled) {
      markPending(con, slot);
    } else if (con.typeDisabledFunctionKeys) {
      typeAheadKey(con, key);
    }
    return;
  }
  const int scan = scanCodeOf(key);
  if (scan != 0) {
    const int flags = keyFlagsOf(key);
    for (int n = kFirstUserSlot; n <= kLastUserSlot; ++n) {
      KeySlot& slot = slotOf(con, n);
      // One press runs one handler, whichever of the slots for the key are on.
      if (slot.defined && slot.enabled && slot.scanCode == scan &&
          (slot.flags & kHandledFlags) == (flags & kHandledFlags)) {
        markPending(con, slot);
        return;
      }
    }
  }
  typeAheadKey(con, key);
}

void takeArrivedKeys(Console& con) {
  if (con.platform == nullptr) {
    return;
  }
  int key = 0;
  while (con.platform->pollKey(&key)) {
    routeKey(con, key);
  }
}

struct ScanEntry {
  char ch;
  int scan;
};

// The US keyboard's keys that give printable characters, unshifted and shifted.
constexpr ScanEntry kPrintableScans[] = {
    {'1', 2},  {'!', 2},  {'2', 3},   {'@', 3},  {'3', 4},  {'#', 4},  {'4', 5},   {'$', 5},
    {'5', 6},  {'%', 6},  {'6', 7},   {'^', 7},  {'7', 8},  {'&', 8},  {'8', 9},   {'*', 9},
    {'9', 10}, {'(', 10}, {'0', 11},  {')', 11}, {'-', 12}, {'_', 12}, {'=', 13},  {'+', 13},
    {'[', 26}, {'{', 26}, {']', 27},  {'}', 27}, {';', 39}, {':', 39}, {'\'', 40}, {'"', 40},
    {'`', 41}, {'~', 41}, {'\\', 43}, {'|', 43}, {',', 51}, {'<', 51}, {'.', 52},  {'>', 52},
    {'/', 53}, {'?', 53}, {' ', 57},
};

// Scan codes of the letters A..Z.
constexpr int kLetterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct ExtendedEntry {
  int key;
  int scan;
};

constexpr ExtendedEntry kExtendedScans[] = {
    {platform::kKeyUp, 72},       {platform::kKeyDown, 80},   {platform::kKeyLeft, 75},
    {platform::kKeyRight, 77},    {platform::kKeyHome, 71},   {platform::kKeyEnd, 79},
    {platform::kKeyInsert, 82},   {platform::kKeyDelete, 83}, {platform::kKeyPageUp, 73},
    {platform::kKeyPageDown, 81},
};

constexpr int kFirstFunctionScan = 59;  // F1; F10 is 68

// Alt with a digit: 120 for Alt+1 up to 129 for Alt+0; then Alt+- and Alt+=.
constexpr int kAltDigitScan = 120;
constexpr int kAltMinusScan = 130;
constexpr int kAltEqualsScan = 131;
constexpr int kAltTabScan = 165;
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

// The scan code that Alt with the character gives as an extended key; 0 when
// the PC gives the character itself (Alt+Space).
int altScanOf(int ch) {
  if (ch >= '1' && ch <= '9') {
    return kAltDigitScan + ch - '1';
  }
  if (ch == '0') {
    return kAltDigitScan + 9;
  }
  const std::size_t shifted = kShiftedDigits.find(static_cast<char>(ch));
  if (ch > 0 && shifted != std::string_view::npos) {
    return shifted == 0 ? kAltDigitScan + 9 : kAltDigitScan + static_cast<int>(shifted) - 1;
  }
  switch (ch) {
  case '-':
  case '_':
    return kAltMinusScan;
  case '=':
  case '+':
    return kAltEqualsScan;
  case 9:
    return kAltTabScan;
  case ' ':
    return 0;
  case 127:
    return 14;  // Backspace
  default:
    return scanCodeOf(ch);
  }
}

// Extended keys that Alt or Ctrl gives (the rest: Shift or nothing).
bool altExtended(int scan) {
  return (scan >= 104 && scan <= 113) || (scan >= 120 && scan <= 131) || scan == 139 ||
         scan == 140 || (scan >= 151 && scan <= 166);
}
bool ctrlExtended(int scan) {
  return scan == 3 || (scan >= 94 && scan <= 103) || (scan >= 115 && scan <= 119) || scan == 132 ||
         scan == 137 || scan == 138 || (scan >= 141 && scan <= 150);
}

}  // namespace

// --- Scan codes

int scanCodeOf(int key) {
  if (platform::isExtendedKey(key)) {
    return key - platform::kKeyExtended;
  }
  if (platform::isAltKey(key)) {
    return altScanOf(key - platform::kKeyAlt);
  }
  switch (key) {
  case platform::kKeyEsc:
    return kScanEsc;
  case platform::kKeyBackspace:
    return 14;
  case 9:  // Tab
    return 15;
  case platform::kKeyEnter:
    return 28;
  default:
    break;
  }
  if (key >= 'a' && key <= 'z') {
    return kLetterScans[key - 'a'];
  }
  if (key >= 'A' && key <= 'Z') {
    return kLetterScans[key - 'A'];
  }
  if (key >= 1 && key <= 26) {
    return kLetterScans[key - 1];
  }
  for (const ScanEntry& e : kPrintableScans) {
    if (key == static_cast<unsigned char>(e.ch)) {
      return e.scan;
    }
  }
  const int fn = platform::functionKeyNumber(key);
  if (fn != 0) {
    return kFirstFunctionScan + fn - 1;
  }
  for (const ExtendedEntry& e : kExtendedScans) {
    if (key == e.key) {
      return e.scan;
    }
  }
  return 0;
}

int keyFlagsOf(int key) {
  if (platform::isExtendedKey(key)) {
    const int scan = key - platform::kKeyExtended;
    return altExtended(scan) ? kFlagAlt : ctrlExtended(scan) ? kFlagCtrl : 0;
  }
  if (platform::isAltKey(key)) {
    return kFlagAlt | keyFlagsOf(key - platform::kKeyAlt);
  }
  const bool sharedWithOtherKey =
      key == platform::kKeyBackspace || key == 9 || key == platform::kKeyEnter;
  return key >= 1 && key <= 26 && !sharedWithOtherKey ? kFlagCtrl : 0;
}

std::string pcKeyText(int key) {
  if (key >= 0 && key <= 255) {
    return std::string(1, static_cast<char>(key));
  }
  if (platform::isAltKey(key) && scanCodeOf(key) == 0) {
    // Alt+Space, and Alt with a character the PC keyboard does not have.
    return std::string(1, static_cast<char>(key - platform::kKeyAlt));
  }
  const int scan = scanCodeOf(key);
  if (scan == 0) {
    return {};
  }
  std::string text(1, '\0');
  text += static_cast<char>(scan);
  return text;
}

// --- Dispatch

void dispatchKeys(Console& con) {
  takeArrivedKeys(con);
  for (bool ran = true; ran;) {
    ran = false;
    for (int n = 1; n <= kLastUserSlot; ++n) {
      if (!isSlot(n)) {
        continue;
      }
      KeySlot& slot = slotOf(con, n);
      if (!slot.pending || !slot.enabled || slot.running) {
        continue;
      }
      slot.pending = false;
      if (!slot.handler) {
        continue;
      }
      dropKeysBefore(con, slot);
      // A copy, so that the handler may rebind its own slot while it runs.
      const KeyHandler handler = slot.handler;
      slot.running = true;
      ++con.handlerRuns;
      handler();
      slotOf(con, n).running = false;
      // The handler may have changed any slot; look at all of them again.
      ran = true;
      break;
    }
  }
}

void waitPass(Console& con, float maxSeconds) {
  const std::uint64_t runsBefore = con.handlerRuns;
  dispatchKeys(con);
  const int shownColumn = con.column > kCols ? kCols : con.column;
  con.platform->present(con.cells, con.row, shownColumn);
  // A handler that ran just now may have given the caller what it waits for (or
  // changed what the caller shows): the caller looks again before anything blocks.
  if (con.handlerRuns == runsBefore) {
    con.platform->waitForInput(maxSeconds);
  }
  dispatchKeys(con);
}

void waitPassPaced(Console& con, float maxSeconds, float minGap) {
  const std::uint64_t runsBefore = con.handlerRuns;
  dispatchKeys(con);
  const float now = con.platform->secondsSinceMidnight();
  float since = now - con.shownAt;
  if (since < 0) {
    since += 86400.0f;  // midnight has passed
  }
  if (!con.shown || since >= minGap) {
    const int shownColumn = con.column > kCols ? kCols : con.column;
    con.platform->present(con.cells, con.row, shownColumn);
    con.shown = true;
    con.shownAt = now;
  } else {
    const float left = minGap - since;
    maxSeconds = maxSeconds < 0 || left < maxSeconds ? left : maxSeconds;
  }
  // As in waitPass: the caller looks again after a handler before anything blocks.
  if (con.handlerRuns == runsBefore) {
    con.platform->waitForInput(maxSeconds);
  }
  dispatchKeys(con);
}

void waitPassGathering(Console& con, float maxSeconds) {
  const std::uint64_t runsBefore = con.handlerRuns;
  dispatchKeys(con);
  const int shownColumn = con.column > kCols ? kCols : con.column;
  con.platform->present(con.cells, con.row, shownColumn);
  con.shown = true;
  con.shownAt = con.platform->secondsSinceMidnight();
  if (con.handlerRuns == runsBefore) {
    con.platform->waitLeavingSerial(maxSeconds);
  }
  dispatchKeys(con);
}

void waitPassShowing(Console& con, float maxSeconds, bool show, bool leaveSerial) {
  const std::uint64_t runsBefore = con.handlerRuns;
  dispatchKeys(con);
  if (show) {
    const int shownColumn = con.column > kCols ? kCols : con.column;
    con.platform->present(con.cells, con.row, shownColumn);
  }
  // As in waitPass: the caller looks again after a handler before anything blocks.
  if (con.handlerRuns == runsBefore) {
    if (leaveSerial) {
      con.platform->waitLeavingSerial(maxSeconds);
    } else {
      con.platform->waitForInput(maxSeconds);
    }
  }
  dispatchKeys(con);
}

bool takeKey(Console& con, int* key) {
  dispatchKeys(con);
  if (con.typeAhead.empty()) {
    return false;
  }
  *key = con.typeAhead.front();
  con.typeAhead.pop_front();
  ++con.typeAheadTaken;
  return true;
}

// --- Slots

void setKeyLabel(Console& con, int n, std::string_view label) {
  dispatchKeys(con);
  if (!isFunctionSlot(n)) {
    return;
  }
  slotOf(con, n).label = std::string(label);
  redrawLabels(con);
}

void bindKey(Console& con, int n, KeyHandler handler) {
  dispatchKeys(con);
  if (!isSlot(n)) {
    return;
  }
  KeySlot& slot = slotOf(con, n);
  slot.handler = std::move(handler);
  // The new handler is not the one on the stack, so the slot is free again.
  slot.running = false;
}

void enableKey(Console& con, int n) {
  dispatchKeys(con);
  if (!isSlot(n)) {
    return;
  }
  KeySlot& slot = slotOf(con, n);
  if (!slot.enabled) {
    slot.running = false;
  }
  slot.enabled = true;
}

void disableKey(Console& con, int n) {
  dispatchKeys(con);
  if (!isSlot(n)) {
    return;
  }
  KeySlot& slot = slotOf(con, n);
  slot.enabled = false;
  slot.pending = false;
}

void showLabelLine(Console& con) {
  dispatchKeys(con);
  con.labelLineShown = true;
  drawLabelLine(con);
}

void hideLabelLine(Console& con) {
  dispatchKeys(con);
  if (con.labelLineShown) {
    blankLabelLine(con);
  }
  con.labelLineShown = false;
}

void defineUserKey(Console& con, int n, int flags, int scanCode) {
  dispatchKeys(con);
  if (!isUserSlot(n)) {
    return;
  }
  KeySlot& slot = slotOf(con, n);
  slot.defined = true;
  slot.flags = flags;
  slot.scanCode = scanCode;
}

// --- Group operations

void blankAllKeys(Console& con) {
  for (int n = 1; n <= 10; ++n) {
    setKeyLabel(con, n, "     ");
    disableKey(con, n);
  }
}

void clearAllKeys(Console& con) {
  for (int n = 1; n <= 10; ++n) {
    setKeyLabel(con, n, "");
    disableKey(con, n);
  }
  hideLabelLine(con);
}

void enableAllKeys(Console& con) {
  for (int n = 1; n <= 10; ++n) {
    enableKey(con, n);
  }
  showLabelLine(con);
}

void disableFirstSixKeys(Console& con) {
  for (int n = 1; n <= 6; ++n) {
    disableKey(con, n);
  }
}

void enableFirstSixKeys(Console& con) {
  for (int n = 1; n <= 6; ++n) {
    enableKey(con, n);
  }
}

}  // namespace console
