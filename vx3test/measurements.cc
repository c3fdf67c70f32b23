// The procedures that compute with results: a measurement in a holder position,
// the gain-and-phase calibration with the standard, and a series of measurements
// with averages and standard deviations, optionally printed.
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "link/reply.h"
#include "picture/picture.h"
#include "vx3test/vx3test.h"

namespace vx3test {

namespace {

constexpr int kNoteLength = 37;
constexpr int kPositionColumn = 17;
constexpr std::string_view kNoResult = "### No result in the reply";
constexpr float kComponentLimit = 19.99f;
constexpr int kMaxDivisions = 40;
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
  console::printWrappedLine(t.con, "### " + err);
  console::setColor(t.con, console::kColorNormal);
  console::beep(t.con);
  return false;
}

}  // namespace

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
  const ilink::ParsedReply r = ilink::parseMeasurementReply(reply);
  if (r.formatError) {
    return false;
  }
  t.last.rangeDigit = r.rangeDigit;
  t.last.x = r.firstReading;
  t.last.y = r.secondReading;
  return true;
}

SeriesStatistics seriesStatistics(const Vx3Test& t, int n) {
  SeriesStatistics st;
  const std::size_t last = static_cast<std::size_t>(n);
  st.rangeDigit = t.seriesRange[last];
  // Each reading on the scale of the last range: one range step is a factor of 10.
  std::array<float, kMaxSeries + 1> a{};
  std::array<float, kMaxSeries + 1> b{};
  for (std::size_t k = 1; k <= last; ++k) {
    const float steps = t.seriesRange[k] - st.rangeDigit;
    // Dividing by an exact power of ten keeps 9000 / 10 exactly 900.
    if (steps < 0) {
      a[k] = t.seriesA[k] / powerOfTen(-steps);
      b[k] = t.seriesB[k] / powerOfTen(-steps);
    } else {
      a[k] = t.seriesA[k] * powerOfTen(steps);
      b[k] = t.seriesB[k] * powerOfTen(steps);
    }
  }
  const float cnt = static_cast<float>(n);
  float sumA = 0;
  float sumB = 0;
  for (std::size_t k = 1; k <= last; ++k) {
    sumA += a[k];
    sumB += b[k];
  }
  st.meanA = sumA / cnt;
  st.meanB = sumB / cnt;
  float devA = 0;
  float devB = 0;
  for (std::size_t k = 1; k <= last; ++k) {
    const float da = st.meanA - a[k];
    const float db = st.meanB - b[k];
    devA += da * da;
    devB += db * db;
  }
  st.sigmaA = std::sqrt(devA / (cnt - 1));
  st.sigmaB = std::sqrt(devB / (cnt - 1));
  return st;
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
  // A value that is no finite number is shown as it is: dividing it by 10 never
  // makes it small. Every finite float is below the limit after 39 divisions.
  for (int divisions = 0; divisions < kMaxDivisions && std::isfinite(u) && std::isfinite(v) &&
                          (std::fabs(u) > kComponentLimit || std::fabs(v) > kComponentLimit);
       ++divisions) {
    u /= 10;
    v /= 10;
    k += 1;
  }
  const float m = std::sqrt(u * u + v * v);
  if (series) {
    return picture::formatPicture("P#     +##.##  +##.##   m: ##.## E+#",
                                  {position, u, v, m, k - 6});
  }
  return picture::formatPicture("P# +##.## +##.##  modulus ##.## E+#", {position, u, v, m, k - 5});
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
    // A reply that is no result shows no position line: the last result is not
    // passed off as this one. After a time-out "No message received" has said so.
    if (parseResult(t, s.reply)) {
      float u = 0;
      float v = 0;
      rotateToPosition(s, t.last.x, t.last.y, position, &u, &v);
      console::placeCursor(con, console::cursorRow(con), kPositionColumn);
      console::printLine(con, positionLineText(position, u, v, t.last.rangeDigit, false));
    } else if (!s.reply.empty()) {
      console::placeCursor(con, console::cursorRow(con), kPositionColumn);
      console::setColor(con, console::kColorStatus);
      console::printLine(con, kNoResult);
      console::setColor(con, console::kColorNormal);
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
  // Ctrl+Q: no measurement of the standard is started on the way out.
  if (t.quitRequested) {
    s.workingVolume = s.configuredVolume;
    return;
  }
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
  console::printText(con, picture::formatPicture("Gain : ##.###   Phase : ###.##   ",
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
    console::printText(con, "Number of measuring - max.1000  " + picture::plainNumber(n));
    const float entered = console::readNumber(con, "");
    // Ctrl+Q instead of a count: no series, the run ends.
    if (con.entryEnded) {
      t.quitRequested = true;
      return;
    }
    n = entered == 0 ? 10 : entered;
  } while (n < 2 || n > kMaxSeries);
  console::printLine(con, "N =" + picture::plainNumber(n));

  if (s.repeatMode) {
    sendCommand(t, "g");
    s.autoRepeat = true;
  }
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
    // A reply that is no result (garbled, cut, no reply at all) would enter the
    // statistics as wrong numbers; the series stops instead, as it does on an
    // overflow, and the statistics cover the measurements before it.
    const ilink::ParsedReply r = ilink::parseMeasurementReply(reply);
    if (r.formatError) {
      console::setColor(con, console::kColorStatus);
      console::printLine(con, std::string(kNoResult) + ", series stopped");
      console::setColor(con, console::kColorNormal);
      break;
    }
    rangeText = std::string(mid(reply, p + 14, 2));
    const std::size_t at = static_cast<std::size_t>(i);
    t.seriesA[at] = r.firstValue;
    t.seriesB[at] = r.secondValue;
    t.seriesRange[at] = r.rangeDigit;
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
  const SeriesStatistics st = seriesStatistics(t, count);
  const float meanA = st.meanA;
  const float meanB = st.meanB;
  const float sigmaA = st.sigmaA;
  const float sigmaB = st.sigmaB;
  const float e = st.rangeDigit;
  const float toAm = s.gain / s.workingVolume;

  std::vector<std::string> lines;
  lines.push_back(
      "N" + picture::plainNumber(cnt) + s.speedLetter + s.timeCode +
      picture::formatPicture(" gn:##.### pf:###.#", {s.gain, s.phase * kDegreesPerRadian}) +
      picture::formatPicture(" V:##.## ", {s.workingVolume}));
  lines.emplace_back("-------------------------------------");
  lines.push_back(
      picture::formatPicture("AVR  +####.# +####.# \\  \\[VX-3 unit]", {meanA, meanB, rangeText}));
  lines.push_back(picture::formatPicture("SIG  +####.# +####.#     [VX-3 unit]", {sigmaA, sigmaB}));
  lines.push_back(picture::formatPicture("AVR  +####.# +####.# E+# [ A/m unit]",
                                         {meanA * toAm, meanB * toAm, e - 6}));
  lines.push_back(picture::formatPicture("SIG  +####.# +####.# E+# [ A/m unit]",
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

  // After Ctrl+Q the run ends: the results stay on the screen, no note is asked.
  if (s.printerWanted && !t.quitRequested && !quitTyped(t)) {
    std::string note = console::readLine(con, "--> Enter specimen name (and/or a note) ");
    if (con.entryEnded) {
      t.quitRequested = true;
      s.seriesCount = 0;
      return;
    }
    if (note.size() > kNoteLength) {
      note.resize(kNoteLength);
    }
    console::printLine(con);
    std::vector<std::string> printout{note};
    printout.insert(printout.end(), lines.begin(), lines.end());
    printout.emplace_back();
    printout.emplace_back();
    std::size_t printed = 0;
    while (printed < printout.size() && printerLine(t, printout[printed])) {
      ++printed;
    }
    // The lines after a failure are not tried: the operator knows where the
    // printout stopped and prints the series again.
    if (printed < printout.size()) {
      console::printLine(con, "*** " + std::to_string(printed) + " of the " +
                                  std::to_string(printout.size()) +
                                  " lines of this series are printed");
    }
  }
  s.seriesCount = 0;
}

}  // namespace vx3test
