// PARVX3T.CFG: five lines of numbers, each followed by a comment, read item by
// item like PARVX3.CFG.
#include <string>
#include <string_view>

#include "config/parameter_file.h"
#include "vx3test/vx3test.h"

namespace vx3test {

bool parseTestParameters(std::string_view text, TestParameters* p, std::string* err) {
  TestParameters work;
  float* const lines[5][2] = {
      {&work.comPort, nullptr},
      {&work.specimenVolume, nullptr},
      {&work.calStdMagnetization, &work.calStdVolume},
      {&work.gainHigh, &work.phaseHigh},
      {&work.gainLow, &work.phaseLow},
  };
  config::ItemReader reader{.text = text, .pos = 0};
  for (int line = 0; line < 5; ++line) {
    for (float* field : lines[line]) {
      if (field == nullptr) {
        continue;
      }
      std::string why;
      if (!config::readNumberItem(reader, field, &why)) {
        *err = "line " + std::to_string(line + 1) + ": " + why;
        return false;
      }
    }
    std::string why;
    if (!config::skipTextItem(reader, &why)) {
      *err = "line " + std::to_string(line + 1) + ": " + why;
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
