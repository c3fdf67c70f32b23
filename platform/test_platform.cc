/*
 * The code stands in for the program's clock, keyboard, screen, printer and serial port, so that a
 * test can script a whole run in simulated time. Keys, window changes and peer bytes are scheduled
 * by time, and waitForInput moves now_ straight to the next of them or to its deadline. When
 * nothing is due, or the idle limit would be passed, runIdleScript supplies the next step, and a
 * wait with no step left throws ScriptExhausted. Bytes written to the port go to the attached
 * peer, where a ScriptedPeer matches them to commands and queues timed replies that pullPeerBytes
 * later moves into received_.
 */
#include "platform/test_platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/clock_posix.h"
#include "platform/keys.h"

namespace platform {

namespace {

constexpr double kDay = 86400.0;
// Infinity loses every std::min against a real time, so a target still equal to it means that
// neither a deadline nor an event exists.
constexpr double kNever = std::numeric_limits<double>::infinity();
// Waits in a row that let no time pass and deliver no key before the run counts
// as spinning. A program that polls with a zero time-out never stops on its own.
constexpr long kSpinLimit = 200000;
// A cell whose content in the window is not known: never equal to a picture's.
constexpr ScreenCell kUnknownCell{.ch = 0, .color = 0xFF};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long daysFromCivil(int year, int month, int day) {
  // The year is counted from March, so a leap day falls at its end. For 2025-01-01, y is 2024, era
  // 5, yoe 24, mp 10, doy 306 and doe 9072, which gives 730485 + 9072 - 719468 = 20089.
  const long y = month <= 2 ? year - 1 : year;
  // Integer division rounds toward zero; subtracting 399 makes it round down for negative years,
  // so yoe stays in 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long mp = month > 2 ? month - 3 : month + 9;
  // The fraction yields the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  const long doy = (153 * mp + 2) / 5 + day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(long z, int* year, int* month, int* day) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // The quotients take the leap days out before dividing by 365. For day 20089, doe is 9072, and
  // (9072 - 6) / 365 gives year 24 of the era; the last term keeps the final day of an era in year
  // 399.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

std::string twoDigits(long n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02ld", n % 100);
  return buf;
}

}  // namespace

TestPlatform::TestPlatform() {
  // A fixed date and wall offset make runs repeatable, whatever the host's clock says.
  baseDay_ = daysFromCivil(2025, 1, 1);
  wallOffset_ = 10.0 * 3600.0;
  for (ScreenCell& cell : screen_) {
    cell = ScreenCell{};
  }
  // Window and drawn_ both start blank, so a first partial draw writes only the cells that are not
  // blank.
  windowCells_.assign(static_cast<std::size_t>(windowRows_ * windowCols_), ScreenCell{});
  drawn_ = screen_;
}

// --- Clock

void TestPlatform::advance(double seconds) {
  // Time never runs backward here, but a zero or negative step still counts as an event and
  // restarts the idle limit.
  if (seconds > 0) {
    now_ += seconds;
  }
  noteEvent(now_);
}

void TestPlatform::setTimeOfDay(float secondsSinceMidnight) {
  const double wall = wallSeconds();
  const double dayStart = std::floor(wall / kDay) * kDay;
  // Negative times become midnight and times past a day wrap: 90000 becomes 3600.
  const double wanted = std::fmod(std::max(0.0, static_cast<double>(secondsSinceMidnight)), kDay);
  // Only the wall offset shifts, not now_, so scheduled events keep their distance. At 36000 a
  // request for 3600 adds -32400 and the date stays the same.
  wallOffset_ += dayStart + wanted - wall;
  noteEvent(now_);
}

void TestPlatform::setDate(int year, int month, int day) {
  // Whole days already on the wall clock are taken off because dateText adds them again; otherwise
  // a date set after two simulated days would read two days late.
  baseDay_ = daysFromCivil(year, month, day) - static_cast<long>(std::floor(wallSeconds() / kDay));
}

float TestPlatform::secondsSinceMidnight() {
  const double wall = wallSeconds();
  const double ofDay = wall - std::floor(wall / kDay) * kDay;
  return dayClockSeconds(ofDay);
}

std::string TestPlatform::dateText() {
  int year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(baseDay_ + static_cast<long>(std::floor(wallSeconds() / kDay)), &year, &month,
                &day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", month, day, year);
  return buf;
}

std::string TestPlatform::timeText() {
  // Fractions of a second are cut, not rounded: 36061.9 shows as 10:01:01.
  const auto s = static_cast<long>(secondsSinceMidnight());
  return twoDigits(s / 3600) + ":" + twoDigits((s / 60) % 60) + ":" + twoDigits(s % 60);
}

// --- Keys

void TestPlatform::noteEvent(double time) {
  // The maximum keeps an event scheduled far ahead from being forgotten when a nearer one is
  // noted; waitForInput measures the idle limit from this time.
  lastEvent_ = std::max(lastEvent_, time);
}

void TestPlatform::pressKey(int key) {
  pressKeyAt(now_, key);
}

void TestPlatform::pressKeyAt(double time, int key) {
  // A time already past becomes now. Keys of equal time must stay in the order they were added,
  // since typeTextAt gives all its characters the same time.
  const double at = std::max(time, now_);
  keys_.emplace(at, key);
  noteEvent(at);
}

void TestPlatform::typeText(std::string_view text) {
  typeTextAt(now_, text);
}

void TestPlatform::typeTextAt(double time, std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes from 0x80 up could turn into negative key codes where char is
    // signed.
    pressKeyAt(time, static_cast<unsigned char>(c));
  }
}

void TestPlatform::pressF(int n) {
  // n counts from 1, and the codes of the function keys must be consecutive from kKeyF1.
  pressKey(kKeyF1 + n - 1);
}

void TestPlatform::pressWhenIdle(std::vector<int> keys) {
  // The keys get their time when the step runs, not now, so the script needs no knowledge of how
  // long the program works before it waits.
  idleSteps_.push_back(IdleStep{std::move(keys), nullptr});
}

void TestPlatform::typeWhenIdle(std::string_view text) {
  std::vector<int> keys;
  for (char c : text) {
    keys.push_back(static_cast<unsigned char>(c));
  }
  idleSteps_.push_back(IdleStep{std::move(keys), nullptr});
}

void TestPlatform::doWhenIdle(std::function<void(TestPlatform&)> action) {
  idleSteps_.push_back(IdleStep{{}, std::move(action)});
}

bool TestPlatform::pollKey(int* key) {
  keepFitting();
  auto first = keys_.begin();
  // The earliest key comes first in keys_; if that one lies in the future, no other can be due.
  if (first == keys_.end() || first->first > now_) {
    return false;
  }
  *key = first->second;
  keys_.erase(first);
  noteEvent(now_);
  // A delivered key is progress, so the count towards kSpinLimit starts again.
  spins_ = 0;
  return true;
}

// --- Screen and printer

void TestPlatform::present(const ScreenImage& cells, int cursorRow, int cursorCol) {
  keepFitting();
  // The stall includes its start and excludes its end. A picture presented within it changes
  // neither screen_ nor the window, and whenPresented is not called.
  if (now_ >= stallFrom_ && now_ < stallUntil_) {
    ++stalledPresents_;
    return;
  }
  screen_ = cells;
  cursorRow_ = cursorRow;
  cursorColumn_ = cursorCol;
  ++presentCount_;
  presentInWindow(window_, drawing_, cells, cursorRow, cursorCol);
  if (whenPresented) {
    whenPresented(*this);
  }
}

// --- The operator's window

void TestPlatform::resizeWindowAt(double time, int rows, int cols) {
  const double at = std::max(time, now_);
  // At least one row and one column remain, which keeps the cell vector from being empty and the
  // 1-based cursor valid.
  resizes_.emplace(at, std::make_pair(std::max(rows, 1), std::max(cols, 1)));
  noteEvent(at);
}

bool TestPlatform::resizeDue() const {
  return !resizes_.empty() && resizes_.begin()->first <= now_;
}

void TestPlatform::keepFitting() {
  keepWindowFitting(window_, drawing_, windowEvents_);
}

bool TestPlatform::takeResize(int* rows, int* cols) {
  if (!resizeDue()) {
    return false;
  }
  // Changes that came together reach the program as one, as signals do.
  std::pair<int, int> size;
  while (resizeDue()) {
    size = resizes_.begin()->second;
    resizes_.erase(resizes_.begin());
  }
  WindowChange change;
  // The shot must be taken before the cells are replaced below. Its counterpart, after, is filled
  // in by noteChangeAnswered once the program has redrawn.
  change.time = now_;
  change.before = windowShot();
  // The window keeps what still fits; what it gains is blank.
  std::vector<ScreenCell> cells(static_cast<std::size_t>(size.first * size.second), ScreenCell{});
  // Cells are moved one by one because the row length changes: going from 80 to 40 columns, row 1,
  // column 5 (from 0) moves from index 85 to 45.
  for (int r = 0; r < std::min(size.first, windowRows_); ++r) {
    for (int c = 0; c < std::min(size.second, windowCols_); ++c) {
      cells[static_cast<std::size_t>(r * size.second + c)] =
          windowCells_[static_cast<std::size_t>(r * windowCols_ + c)];
    }
  }
  windowCells_ = std::move(cells);
  windowRows_ = size.first;
  windowCols_ = size.second;
  windowCursorRow_ = std::min(windowCursorRow_, windowRows_);
  windowCursorCol_ = std::min(windowCursorCol_, windowCols_);
  windowChanges_.push_back(std::move(change));
  // drawn_ is not touched by the change, so cells gained or lost are repaired only by a whole
  // draw, which also marks the change as answered.
  changeAnswered_ = false;
  *rows = size.first;
  *cols = size.second;
  return true;
}

bool TestPlatform::awaitWindowEvent() {
  // Keys typed meanwhile wait for the program to drop them; the time moves on
  // to the next change of the size.
  while (!resizeDue()) {
    if (!resizes_.empty()) {
      // The loop ends here because the change is due at the new time; takeResize can then fetch
      // it.
      now_ = std::max(now_, resizes_.begin()->first);
      spins_ = 0;
      break;
    }
    // A step that only types keys schedules no change, so the loop goes on to the next step until
    // one resizes the window or the script runs out.
    if (!runIdleScript()) {
      throw ScriptExhausted{"the window stays too small and the script makes it no larger"};
    }
  }
  return true;
}

void TestPlatform::dropTypedKeys() {
  // Keys scheduled for later stay, since the operator has not typed them yet.
  while (!keys_.empty() && keys_.begin()->first <= now_) {
    keys_.erase(keys_.begin());
    ++keysDropped_;
  }
}

void TestPlatform::putCell(int row, int col, ScreenCell cell) {
  // Positions count from 1. Whatever lies outside is ignored, which is how a picture or a notice
  // larger than the window gets clipped.
  if (row >= 1 && row <= windowRows_ && col >= 1 && col <= windowCols_) {
    windowCells_[static_cast<std::size_t>((row - 1) * windowCols_ + col - 1)] = cell;
  }
}

void TestPlatform::noteChangeAnswered() {
  // Only the first answer to a change is kept; later redraws must not overwrite the shot.
  if (!changeAnswered_ && !windowChanges_.empty()) {
    windowChanges_.back().after = windowShot();
    changeAnswered_ = true;
  }
}

void TestPlatform::showTooSmall(const std::string& line) {
  std::fill(windowCells_.begin(), windowCells_.end(), ScreenCell{});
  for (std::size_t i = 0; i < line.size(); ++i) {
    putCell(1, static_cast<int>(i) + 1, ScreenCell{.ch = static_cast<uint8_t>(line[i])});
  }
  windowCursorRow_ = 1;
  // The cursor stands just after the text, or in the last column if the text fills the row.
  windowCursorCol_ = std::min(static_cast<int>(line.size()) + 1, windowCols_);
  // The notice has overwritten the picture, so the next draw has to write every cell, even those
  // that did not change.
  drawn_.fill(kUnknownCell);
  noteChangeAnswered();
}

void TestPlatform::drawPicture(bool whole) {
  if (whole) {
    std::fill(windowCells_.begin(), windowCells_.end(), ScreenCell{});
    drawn_.fill(kUnknownCell);
  }
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenCols; ++c) {
      const auto i = static_cast<std::size_t>((r - 1) * kScreenCols + c - 1);
      // Only differences from the last draw are written, so a window cell spoiled without drawn_
      // knowing stays spoiled and a test can see it.
      if (window_.picture[i] != drawn_[i]) {
        putCell(r, c, window_.picture[i]);
      }
    }
  }
  // This also records cells that putCell clipped, so they do not appear by a partial draw when the
  // window grows.
  drawn_ = window_.picture;
  windowCursorRow_ = std::min(window_.cursorRow, windowRows_);
  windowCursorCol_ = std::min(window_.cursorCol, windowCols_);
  if (whole) {
    noteChangeAnswered();
  }
}

std::string TestPlatform::WindowShot::row(int row) const {
  std::string text;
  // The row check sits in the loop condition, so a row outside the window gives an empty string.
  for (int c = 1; c <= cols && row >= 1 && row <= rows; ++c) {
    text += static_cast<char>(cell(row, c).ch);
  }
  return text;
}

TestPlatform::WindowShot TestPlatform::windowShot() const {
  return WindowShot{.rows = windowRows_,
                    .cols = windowCols_,
                    .cells = windowCells_,
                    .cursorRow = windowCursorRow_,
                    .cursorCol = windowCursorCol_};
}

std::string TestPlatform::windowRow(int row) const {
  return windowShot().row(row);
}

ScreenCell TestPlatform::windowCell(int row, int col) const {
  if (row < 1 || row > windowRows_ || col < 1 || col > windowCols_) {
    return ScreenCell{};
  }
  return windowCells_[static_cast<std::size_t>((row - 1) * windowCols_ + col - 1)];
}

std::string TestPlatform::screenRow(int row) const {
  std::string text;
  if (row < 1 || row > kScreenRows) {
    return text;
  }
  for (int c = 0; c < kScreenCols; ++c) {
    text += static_cast<char>(screen_[static_cast<std::size_t>((row - 1) * kScreenCols + c)].ch);
  }
  return text;
}

int TestPlatform::screenColor(int row, int column) const {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenCols) {
    return 0;
  }
  return screen_[static_cast<std::size_t>((row - 1) * kScreenCols + column - 1)].color;
}

void TestPlatform::failPrinter(std::string message) {
  printerError_ = std::move(message);
}

bool TestPlatform::printLine(std::string_view line, std::string* err) {
  // The failure lasts until failPrinter is given an empty message, and failed lines are not added
  // to printed_.
  if (!printerError_.empty()) {
    *err = printerError_;
    return false;
  }
  printed_.emplace_back(line);
  return true;
}

// --- Waiting

bool TestPlatform::inputReady() const {
  if (!keys_.empty() && keys_.begin()->first <= now_) {
    return true;
  }
  // A watched device that is due back wakes the wait until openSerial succeeds in clearing
  // deviceGone_.
  if (deviceGone_ && watchedPort_ != 0 && deviceBackAt_ <= now_) {
    return true;
  }
  // Only bytes not yet seen wake a wait: bytes that arrived earlier and lie
  // unread in the buffer must not turn every later wait into a busy loop.
  return !leavingSerial_ && serialOpen() && peer_ != nullptr && peer_->nextByteTime() <= now_;
}

// Whatever can make inputReady true must have its time here too, or a wait would sleep past it.
// Window changes are added because they interrupt a wait without being input.
double TestPlatform::nextEventTime() const {
  double next = kNever;
  if (!keys_.empty()) {
    next = keys_.begin()->first;
  }
  if (deviceGone_ && watchedPort_ != 0) {
    next = std::min(next, deviceBackAt_);
  }
  if (!leavingSerial_ && serialOpen() && peer_ != nullptr) {
    next = std::min(next, peer_->nextByteTime());
  }
  if (!resizes_.empty()) {
    next = std::min(next, resizes_.begin()->first);
  }
  return next;
}

bool TestPlatform::runIdleScript() {
  if (!idleSteps_.empty()) {
    // The step is moved out and removed before it runs, so its action may queue further steps or
    // wait again without meeting itself.
    IdleStep step = std::move(idleSteps_.front());
    idleSteps_.pop_front();
    if (step.action) {
      step.action(*this);
    }
    for (int key : step.keys) {
      pressKey(key);
    }
    return true;
  }
  // These values are compared after the hook to tell whether it changed the schedule; a hook that
  // claims success without doing so counts as exhausted.
  const std::size_t keysBefore = keys_.size();
  const double lastBefore = lastEvent_;
  const double nextBefore = nextEventTime();
  if (whenIdle && whenIdle(*this)) {
    // The hook must have scheduled something, or asking again would loop.
    return keys_.size() != keysBefore || lastEvent_ != lastBefore || nextEventTime() != nextBefore;
  }
  return false;
}

void TestPlatform::waitForInput(float timeoutSeconds) {
  waitStarts_.push_back(now_);
  // A negative time-out waits without end. The deadline is fixed once, so window changes on the
  // way do not lengthen the wait.
  const double deadline = timeoutSeconds >= 0 ? now_ + static_cast<double>(timeoutSeconds) : kNever;
  for (;;) {
    // A change of the window's size is taken and the wait goes on, as a window
    // change signal does to the real backend's wait.
    keepFitting();
    if (inputReady()) {
      pullPeerBytes();
      break;
    }
    // With now_ at 10, a time-out of 2 and a key due at 11, the target is 11: the clock jumps
    // there and the wait ends one second early for the caller to poll the key.
    const double target = std::min(deadline, nextEventTime());
    if (target == kNever) {
      if (runIdleScript()) {
        continue;
      }
      throw ScriptExhausted{"the program waits for a key and the script has no more"};
    }
    // With a limit of 60 and the last event at 100, a wait until 170 runs an idle step first, so a
    // program that wakes periodically cannot run forever on its own time-outs.
    if (target > lastEvent_ + idleLimitSeconds) {
      if (runIdleScript()) {
        continue;
      }
      throw ScriptExhausted{"the program ran past the idle limit after the last scripted event"};
    }
    if (target > now_) {
      now_ = target;
      spins_ = 0;
    }
    // A change before the deadline goes back to keepFitting and the wait resumes; one exactly at
    // the deadline is left for the next call that fits the window.
    if (resizeDue() && now_ < deadline) {
      continue;
    }
    pullPeerBytes();
    break;
  }
  // Waits that find input ready but never consume it count as well, since they move no time.
  if (++spins_ > kSpinLimit) {
    throw ScriptExhausted{"the program polls without ever letting time pass"};
  }
}

void TestPlatform::waitLeavingSerial(float timeoutSeconds) {
  // While set, arriving bytes do not end the wait, though pullPeerBytes still collects them when
  // it ends. The flag is cleared on an exception too, or later waits would stay deaf to the port.
  leavingSerial_ = true;
  try {
    waitForInput(timeoutSeconds);
  } catch (...) {
    leavingSerial_ = false;
    throw;
  }
  leavingSerial_ = false;
}

// --- Serial port

void TestPlatform::failOpen(int port, std::string message) {
  openErrors_[port] = std::move(message);
}

void TestPlatform::failNextRead(std::string message) {
  // The failure strikes once, in whichever of serialBytesWaiting and serialRead comes first.
  failRead_ = true;
  readError_ = std::move(message);
}

void TestPlatform::vanishSerial(double backAt) {
  // What was on the wire before the device went has arrived.
  pullPeerBytes();
  deviceGone_ = true;
  deviceBackAt_ = backAt;
  noteEvent(now_);
  // An infinite time means the device stays away. Noting it would make lastEvent_ infinite and the
  // idle limit unreachable.
  if (std::isfinite(backAt)) {
    noteEvent(backAt);
  }
}

void TestPlatform::watchSerialName(int port) {
  watchedPort_ = port == 1 || port == 2 ? port : 0;
}

bool TestPlatform::openSerial(int port, std::string* err) {
  if (port != 1 && port != 2) {
    *err = "COM" + std::to_string(port) + " does not exist";
    return false;
  }
  // The return takes effect only when the port is opened again, so a handle opened before the loss
  // keeps failing once its buffer is empty.
  if (deviceGone_ && now_ >= deviceBackAt_) {
    deviceGone_ = false;
    // What the peer sent while the device was away reached nobody.
    if (peer_ != nullptr) {
      peer_->takeBytes(now_);
    }
  }
  if (deviceGone_) {
    *err = "COM" + std::to_string(port) + " (/dev/ttyUSB0) does not exist";
    return false;
  }
  // This failure is not used up: each later attempt on the port gets the same message.
  auto failure = openErrors_.find(port);
  if (failure != openErrors_.end()) {
    *err = failure->second;
    return false;
  }
  openPort_ = port;
  received_.clear();
  return true;
}

void TestPlatform::closeSerial() {
  openPort_ = 0;
  received_.clear();
}

void TestPlatform::pullPeerBytes() {
  if (serialOpen() && peer_ != nullptr) {
    // Taking the bytes also removes them from the peer's queue; left there, they would wake every
    // later wait at once.
    std::string bytes = peer_->takeBytes(now_);
    // What the peer sends to a vanished device reaches nobody.
    if (!deviceGone_) {
      received_ += bytes;
    }
  }
}

bool TestPlatform::serialWrite(std::string_view bytes, std::string* err) {
  if (!serialOpen()) {
    *err = "Serial port is not open";
    return false;
  }
  if (deviceGone_) {
    *err = "COM" + std::to_string(openPort_) + ": the serial device has gone away";
    return false;
  }
  // Without a peer the write still succeeds and the bytes go nowhere.
  if (peer_ != nullptr) {
    peer_->hostWrote(now_, bytes);
  }
  return true;
}

bool TestPlatform::serialBytesWaiting(int* count, std::string* err) {
  if (!serialOpen()) {
    *err = "Serial port is not open";
    return false;
  }
  // Bytes that came before the device went are delivered first, then the failure.
  if (deviceGone_ && received_.empty()) {
    *err = "COM" + std::to_string(openPort_) + ": the serial device has gone away";
    return false;
  }
  // While the device is gone a planned failure is held back, so that it does not hide the bytes
  // still to be delivered.
  if (failRead_ && !deviceGone_) {
    failRead_ = false;
    *err = readError_;
    return false;
  }
  pullPeerBytes();
  *count = static_cast<int>(received_.size());
  return true;
}

bool TestPlatform::serialRead(std::string* bytes, std::size_t maxBytes, std::string* err) {
  if (!serialOpen()) {
    *err = "Serial port is not open";
    return false;
  }
  if (deviceGone_ && received_.empty()) {
    *err = "COM" + std::to_string(openPort_) + ": the serial device has gone away";
    return false;
  }
  if (failRead_ && !deviceGone_) {
    failRead_ = false;
    *err = readError_;
    return false;
  }
  pullPeerBytes();
  // What exceeds maxBytes stays buffered for the next read; an empty buffer gives an empty string
  // and success.
  const std::size_t n = std::min(maxBytes, received_.size());
  bytes->assign(received_, 0, n);
  received_.erase(0, n);
  return true;
}

// --- Scripted peer

void ScriptedPeer::addReply(std::string command, std::string_view line, double delay) {
  addRawReply(std::move(command), std::string(line) + "\r", delay);
}

void ScriptedPeer::addRawReply(std::string command, std::string bytes, double delay) {
  // Repeated calls for one command queue up replies to be given in turn.
  table_[std::move(command)].push_back(Reply{std::move(bytes), delay});
}

void ScriptedPeer::setDefaultReply(std::string_view line, double delay) {
  hasDefault_ = true;
  default_ = Reply{std::string(line) + "\r", delay};
}

void ScriptedPeer::sendAt(double time, std::string bytes) {
  outgoing_.emplace(time, std::move(bytes));
}

int ScriptedPeer::timesSent(std::string_view command) const {
  // A command must be given exactly as it was matched, including any terminator in its table key.
  return static_cast<int>(std::count(commands_.begin(), commands_.end(), command));
}

void ScriptedPeer::answer(double now, const std::string& command) {
  commands_.push_back(command);
  const Reply* reply = nullptr;
  auto entry = table_.find(command);
  if (entry != table_.end() && !entry->second.empty()) {
    reply = &entry->second.front();
  } else if (hasDefault_) {
    reply = &default_;
  }
  // An empty reply makes the peer stay silent, although the command is still recorded.
  if (reply != nullptr && !reply->bytes.empty()) {
    outgoing_.emplace(now + reply->delay, reply->bytes);
  }
  // The last reply is never removed, so it repeats: with A and B queued, three commands get A, B,
  // B. Removal has to come after the reply is used, because reply points into this queue.
  if (entry != table_.end() && entry->second.size() > 1) {
    entry->second.pop_front();
  }
}

void ScriptedPeer::hostWrote(double now, std::string_view bytes) {
  sent_ += bytes;
  for (char c : bytes) {
    // partial_ survives between calls, so a command may arrive in several writes.
    partial_ += c;
    if (table_.count(partial_) != 0) {
      // A longer command of the table may still start with this one; the
      // instrument's commands are prefix-free, so the first match wins.
      answer(now, partial_);
      partial_.clear();
      continue;
    }
    // In sorted order a key that starts with partial_ comes at or right after it, so one lookup is
    // enough. With keys AB and AC, A waits for more, while AD fits none and is answered at once as
    // an unknown command, by the default reply if there is one.
    auto longer = table_.lower_bound(partial_);
    const bool prefix = longer != table_.end() && longer->first.starts_with(partial_);
    if (!prefix) {
      answer(now, partial_);
      partial_.clear();
    }
  }
}

double ScriptedPeer::nextByteTime() const {
  return outgoing_.empty() ? std::numeric_limits<double>::infinity() : outgoing_.begin()->first;
}

std::string ScriptedPeer::takeBytes(double now) {
  std::string bytes;
  // A reply arrives as a whole at its time: one queued at 10 with a delay of 0.5 gives nothing at
  // 10.4 and all its bytes at 10.5.
  while (!outgoing_.empty() && outgoing_.begin()->first <= now) {
    bytes += outgoing_.begin()->second;
    outgoing_.erase(outgoing_.begin());
  }
  return bytes;
}

}  // namespace platform
