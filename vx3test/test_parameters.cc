// PARVX3T.CFG: five lines of numbers, each followed by a comment, read item by
// item like PARVX3.CFG.
#include <cmath>
#include <string>
#include <string_view>

#include "config/parameter_file.h"
#include "vx3test/vx3test.h"

namespace vx3test {

namespace {

constexpr int kLineCount = 5;

struct LineItems {
  const char* what;
  float* fields[2];
  // The values of the line must be numbers above 0: they divide or scale every
  // result, and a 0 there turns every result into an endless number.
  bool positive[2];
};

}  // namespace

bool parseTestParameters(std::string_view text, TestParameters* p, std::string* err) {
  TestParameters work;
  const LineItems lines[kLineCount] = {
      {"serial port", {&work.comPort, nullptr}, {false, false}},
      {"specimen volume", {&work.specimenVolume, nullptr}, {true, false}},
      {"standard magnetization and volume",
       {&work.calStdMagnetization, &work.calStdVolume},
       {true, true}},
      {"gain and phase for high speed", {&work.gainHigh, &work.phaseHigh}, {true, false}},
      {"gain and phase for low speed", {&work.gainLow, &work.phaseLow}, {true, false}},
  };
  config::ItemReader reader{.text = text, .pos = 0};
  for (int line = 0; line < kLineCount; ++line) {
    const LineItems& items = lines[line];
    const std::string where = "Line " + std::to_string(line + 1) + " (" + items.what + "): ";
    for (int i = 0; i < 2; ++i) {
      float* field = items.fields[i];
      if (field == nullptr) {
        continue;
      }
      std::string why;
      if (!config::readNumberItem(reader, field, &why)) {
        *err = where + why;
        return false;
      }
      if (!std::isfinite(*field)) {
        *err = where + "a value is not a finite number";
        return false;
      }
      if (items.positive[i] && !(*field > 0)) {
        *err = where + "a value is not above 0";
        return false;
      }
    }
    std::string why;
    if (!config::skipTextItem(reader, &why)) {
      *err = where + why;
      return false;
    }
  }
  if (work.comPort != 1 && work.comPort != 2) {
    work.comPort = 1;
  }
  work.phaseHigh /= kDegreesPerRadian;
  work.phaseLow /= kDegreesPerRadian;
  *p = work;
  return true;
}

}  // namespace vx3test
