// The procedures that compute with results: a measurement in a holder position,
// the gain-and-phase calibration with the standard, and a series of measurements
// with averages and standard deviations, optionally printed.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/picture.h"
#include "vx3test/vx3test.h"

namespace vx3test {

namespace {

constexpr int kNoteLength = 37;
constexpr float kComponentLimit = 19.99f;
constexpr std::string_view kStop = "\x1b";

// The characters from a position counted from 1; empty past the end.
std::string_view mid(std::string_view text, std::size_t from, std::size_t count) {
  if (from < 1 || from > text.size()) {
    return {};
  }
  return text.substr(from - 1, count);
}

// Position of the first "*" counted from 1, 0 when there is none.
std::size_t markerPosition(std::string_view reply) {
  const std::size_t at = reply.find('*');
  return at == std::string_view::npos ? 0 : at + 1;
}

float powerOfTen(float exponent) {
  return std::pow(10.0f, exponent);
}

void printReplyLine(Vx3Test& t) {
  console::setColor(t.con, console::kColorReply);
  console::printLine(t.con, t.s.reply);
  console::setColor(t.con, console::kColorNormal);
}

// Sends a line to the printer; false (after saying so) when the printer fails.
bool printerLine(Vx3Test& t, std::string_view line) {
  std::string err;
  if (t.con.platform->printLine(line, &err)) {
    return true;
  }
  console::setColor(t.con, console::kColorStatus);
  console::printLine(t.con, "### Printer: " + err);
  console::setColor(t.con, console::kColorNormal);
  console::beep(t.con);
  return false;
}

}  // namespace

float leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A second sign would be taken by from_chars; the number has only one.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    return 0;
  }
  float value = 0;
  const auto res =
      std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::fixed);
  if (res.ec != std::errc()) {
    return 0;
  }
  return negative ? -value : value;
}

void selectSpeedConstants(Vx3Test& t) {
  if (t.s.lowSpeed) {
    t.s.gain = t.params.gainLow;
    t.s.phase = t.params.phaseLow;
  } else {
    t.s.gain = t.params.gainHigh;
    t.s.phase = t.params.phaseHigh;
  }
}

bool parseResult(Vx3Test& t, std::string_view reply) {
  const std::size_t p = markerPosition(reply);
  if (p == 0 || mid(reply, p + 1, 1) != " ") {
    return false;
  }
  const float e = leadingNumber(mid(reply, p + 15, 1));
  const float scale = powerOfTen(e - 6);
  t.last.rangeDigit = e;
  t.last.x = leadingNumber(mid(reply, p + 2, 5)) * scale;
  t.last.y = leadingNumber(mid(reply, p + 8, 5)) * scale;
  return true;
}

void rotateToPosition(const TestSession& s, float x, float y, int position, float* u, float* v) {
  const float c = std::cos(s.phase);
  const float sn = std::sin(s.phase);
  float a = x * c - y * sn;
  float b = x * sn + y * c;
  a = a * s.gain / s.workingVolume;
  b = b * s.gain / s.workingVolume;
  if (position > 2 && position < 6) {
    a = -a;
    b = -b;
  }
  *u = a;
  *v = b;
}

std::string positionLineText(int position, float u, float v, float exponent, bool series) {
  float k = exponent;
  if (!series) {
    const float scale = powerOfTen(5 - k);
    u *= scale;
    v *= scale;
  }
  while (std::fabs(u) > kComponentLimit || std::fabs(v) > kComponentLimit) {
    u /= 10;
    v /= 10;
    k += 1;
  }
  const float m = std::sqrt(u * u + v * v);
  if (series) {
    return console::formatPicture("P#     +##.##  +##.##   m: ##.## E+#",
                                  {position, u, v, m, k - 6});
  }
  return console::formatPicture("P# +##.## +##.##  modulus ##.## E+#", {position, u, v, m, k - 5});
}

void measurePosition(Vx3Test& t, int position) {
  console::Console& con = t.con;
  TestSession& s = t.s;
  selectSpeedConstants(t);
  s.workingVolume = s.configuredVolume;
  s.commandKey = "g";
  sendCommand(t, "g");
  for (;;) {
    readReply(t);
    if (s.escapeRequested) {
      s.escapeRequested = false;
      console::printLine(con);
      return;
    }
    printReplyLine(t);
    // A reply without a result shows no position line: the last result is not
    // passed off as this one.
    if (parseResult(t, s.reply)) {
      float u = 0;
      float v = 0;
      rotateToPosition(s, t.last.x, t.last.y, position, &u, &v);
      console::placeCursor(con, console::cursorRow(con), 17);
      console::printLine(con, positionLineText(position, u, v, t.last.rangeDigit, false));
    }
    if (!s.repeatMode) {
      return;
    }
  }
}

void calibrateGainPhase(Vx3Test& t) {
  console::Console& con = t.con;
  TestSession& s = t.s;
  const TestParameters& p = t.params;
  s.workingVolume = p.calStdVolume;
  const float moment = p.calStdMagnetization * p.calStdVolume;
  s.commandKey = "a";
  sendCommand(t, "a");
  readReply(t);
  s.commandKey = "g";
  sendCommand(t, "g");
  readReply(t);
  printReplyLine(t);
  const bool parsed = parseResult(t, s.reply);
  const float x = t.last.x;
  const float y = t.last.y;
  const float r = std::sqrt(x * x + y * y);
  // Without a result of the standard in this reply there is nothing to calibrate
  // on; the constants stay as they were.
  if (!parsed || r == 0) {
    console::setColor(con, console::kColorStatus);
    console::beep(con);
    console::printLine(con, "### No result of the standard, gain and phase not changed");
    console::setColor(con, console::kColorNormal);
    s.workingVolume = s.configuredVolume;
    return;
  }
  float phi = 0;
  if (y == 0) {
    phi = x > 0 ? kPi / 2 : (x < 0 ? -kPi / 2 : 0);
  } else if (y > 0) {
    phi = std::atan(x / y);
  } else {
    phi = x >= 0 ? std::atan(x / y) + kPi : std::atan(x / y) - kPi;
  }
  s.phase = phi;
  s.gain = moment / r;
  if (s.lowSpeed) {
    t.params.phaseLow = s.phase;
    t.params.gainLow = s.gain;
  } else {
    t.params.phaseHigh = s.phase;
    t.params.gainHigh = s.gain;
  }
  console::printText(con, console::formatPicture("Gain : ##.###   Phase : ###.##   ",
                                                 {s.gain, s.phase * kDegreesPerRadian}));
  float u = 0;
  float v = 0;
  rotateToPosition(s, x, y, 1, &u, &v);
  console::printLine(con, positionLineText(1, u, v, t.last.rangeDigit, false));
  s.workingVolume = s.configuredVolume;
}

void runSeries(Vx3Test& t) {
  console::Console& con = t.con;
  TestSession& s = t.s;
  s.escapeRequested = false;
  s.commandKey = "g";
  console::printLine(con);
  selectSpeedConstants(t);

  float n = 10;
  do {
    console::printText(con, "Number of measuring - max.1000  " + console::plainNumber(n));
    const float entered = console::readNumber(con, "");
    n = entered == 0 ? 10 : entered;
  } while (n < 2 || n > kMaxSeries);
  console::printLine(con, "N =" + console::plainNumber(n));

  if (s.repeatMode) {
    sendCommand(t, "g");
    s.autoRepeat = true;
  }
  float e = 0;
  std::string rangeText;
  int i = 1;
  for (; static_cast<float>(i) <= n; ++i) {
    if (s.escapeRequested) {
      break;
    }
    if (!s.repeatMode) {
      sendCommand(t, "g");
    }
    readReply(t);
    printReplyLine(t);
    if (s.escapeRequested) {
      break;
    }
    const std::string& reply = s.reply;
    const std::size_t p = markerPosition(reply);
    if (s.repeatMode) {
      console::printText(con, " ");
    }
    if (reply.find("OVERFLOW") != std::string::npos) {
      break;
    }
    // A reply without a result would enter the statistics as zeros; the series
    // stops instead, as it does on an overflow.
    if (p == 0 || mid(reply, p + 1, 1) != " ") {
      console::setColor(con, console::kColorStatus);
      console::printLine(con, "### No result in the reply, series stopped");
      console::setColor(con, console::kColorNormal);
      break;
    }
    e = leadingNumber(mid(reply, p + 15, 1));
    rangeText = std::string(mid(reply, p + 14, 2));
    t.seriesA[static_cast<std::size_t>(i)] = leadingNumber(mid(reply, p + 2, 5));
    t.seriesB[static_cast<std::size_t>(i)] = leadingNumber(mid(reply, p + 8, 5));
  }
  sendCommand(t, kStop);
  console::delaySeconds(con, 1.0f);
  drainInput(t);
  s.repeatMode = false;
  s.autoRepeat = false;

  s.workingVolume = s.configuredVolume;
  const int count = i - 1;
  s.seriesCount = static_cast<float>(count);
  if (count < 2) {
    return;
  }
  const float cnt = static_cast<float>(count);
  float sumA = 0;
  float sumB = 0;
  for (int k = 1; k <= count; ++k) {
    sumA += t.seriesA[static_cast<std::size_t>(k)];
    sumB += t.seriesB[static_cast<std::size_t>(k)];
  }
  const float meanA = sumA / cnt;
  const float meanB = sumB / cnt;
  float devA = 0;
  float devB = 0;
  for (int k = 1; k <= count; ++k) {
    const float da = meanA - t.seriesA[static_cast<std::size_t>(k)];
    const float db = meanB - t.seriesB[static_cast<std::size_t>(k)];
    devA += da * da;
    devB += db * db;
  }
  const float sigmaA = std::sqrt(devA / (cnt - 1));
  const float sigmaB = std::sqrt(devB / (cnt - 1));
  const float toAm = s.gain / s.workingVolume;

  std::vector<std::string> lines;
  lines.push_back(
      "N" + console::plainNumber(cnt) + s.speedLetter + s.timeCode +
      console::formatPicture(" gn:##.### pf:###.#", {s.gain, s.phase * kDegreesPerRadian}) +
      console::formatPicture(" V:##.## ", {s.workingVolume}));
  lines.emplace_back("-------------------------------------");
  lines.push_back(
      console::formatPicture("AVR  +####.# +####.# \\  \\[VX-3 unit]", {meanA, meanB, rangeText}));
  lines.push_back(console::formatPicture("SIG  +####.# +####.#     [VX-3 unit]", {sigmaA, sigmaB}));
  lines.push_back(console::formatPicture("AVR  +####.# +####.# E+# [ A/m unit]",
                                         {meanA * toAm, meanB * toAm, e - 6}));
  lines.push_back(console::formatPicture("SIG  +####.# +####.# E+# [ A/m unit]",
                                         {sigmaA * toAm, sigmaB * toAm, e - 6}));
  lines.emplace_back("=====================================");
  float u = 0;
  float v = 0;
  rotateToPosition(s, meanA, meanB, 1, &u, &v);
  lines.push_back(positionLineText(1, u, v, e, true));

  console::printLine(con);
  for (const std::string& line : lines) {
    console::printLine(con, line);
  }
  console::printLine(con);

  if (s.printerWanted) {
    std::string note = console::readLine(con, "--> Enter specimen name (and/or a note) ");
    if (note.size() > kNoteLength) {
      note.resize(kNoteLength);
    }
    console::printLine(con);
    bool ok = printerLine(t, note);
    for (const std::string& line : lines) {
      ok = ok && printerLine(t, line);
    }
    ok = ok && printerLine(t, "");
    ok = ok && printerLine(t, "");
  }
  s.seriesCount = 0;
}

}  // namespace vx3test
