// PARVX3.CFG as orvik reads it. Whatever the bytes, a file that reads gives values
// that are finite and inside their fields, every number taken is written as a
// number, and the file written from the values reads back to the same values and
// the same text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/parameter_file.h"
#include "config/parameter_set.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/number_syntax.h"

namespace {

bool isChoice(float v, int highest) {
  for (int k = 0; k <= highest; ++k) {
    if (v == static_cast<float>(k)) {
      return true;
    }
  }
  return false;
}

void checkValues(const config::ParameterSet& p, bool orientationIllegal) {
  FUZZ_CHECK(p.comPort == 1 || p.comPort == 2);
  for (float v : p.orientationRead) {
    FUZZ_CHECK(std::isfinite(v));
  }
  if (!orientationIllegal) {
    FUZZ_CHECK(p.orientation == p.orientationRead);
  }
  FUZZ_CHECK(isChoice(p.holderType, 2));
  FUZZ_CHECK(isChoice(p.specimenType, 1));
  FUZZ_CHECK(isChoice(p.rotationSpeed, 1));
  // The gains divide the readings: finite and above zero. A specimen volume or a
  // standard outside their ranges is asked for at start.
  for (float v : {p.gainHigh, p.gainLow, p.gain}) {
    FUZZ_CHECK(std::isfinite(v) && v > 0);
  }
  for (float v : {p.specimenVolume, p.calStdMagnetization, p.calStdVolume, p.phaseHigh, p.phaseLow,
                  p.phase, p.holderStd[0], p.holderStd[1]}) {
    FUZZ_CHECK(std::isfinite(v));
  }
  for (const auto& pair : p.holderAuto) {
    FUZZ_CHECK(std::isfinite(pair[0]) && std::isfinite(pair[1]));
  }
  FUZZ_CHECK(p.rotationSpeed == 0 ? (p.gain == p.gainHigh && p.phase == p.phaseHigh)
                                  : (p.gain == p.gainLow && p.phase == p.phaseLow));
}

// Every number the item reader takes, one after the other from the start, is a
// number as the file writes them, and its value is the one that text holds.
void checkNumberItems(std::string_view text) {
  config::ItemReader reader{.text = text, .pos = 0};
  for (int n = 0; n < 64; ++n) {
    std::size_t before = reader.pos;
    float value = 0;
    std::string why;
    if (!config::readNumberItem(reader, &value, &why)) {
      FUZZ_CHECK(!why.empty());
      // Go on after the text item, as the line reader would not; it finds more.
      if (!config::skipTextItem(reader, &why) || reader.pos == before) {
        return;
      }
      continue;
    }
    FUZZ_CHECK(reader.pos > before && reader.pos <= text.size());
    std::string_view token = fuzz::numberToken(text.substr(before, reader.pos - before));
    FUZZ_CHECK(fuzz::isWrittenNumber(token));
    // The nearest float to the written value; one that a float cannot hold (too
    // large, or so small that it would read as 0) is refused, not taken.
    const double exact = fuzz::doubleOfNumber(token);
    FUZZ_CHECK(std::isfinite(value));
    FUZZ_CHECK(value == static_cast<float>(exact));
    FUZZ_CHECK(exact == 0 || value != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  checkNumberItems(text);

  config::ParameterSet p;
  bool manipulatorReady = false;
  bool orientationIllegal = false;
  std::string err;
  if (!config::parseParameterText(text, &p, &manipulatorReady, &orientationIllegal, &err)) {
    FUZZ_CHECK(!err.empty());
    return 0;
  }
  checkValues(p, orientationIllegal);
  FUZZ_CHECK(manipulatorReady == (p.holderType == 1));

  // The same file saved by an editor with LF line ends reads the same.
  if (text.find("\r\n") != std::string_view::npos) {
    std::string lf;
    bool plain = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        plain = plain && i + 1 < text.size() && text[i + 1] == '\n';
        continue;
      }
      lf += text[i];
    }
    if (plain) {
      config::ParameterSet q;
      bool qReady = false;
      bool qIllegal = false;
      FUZZ_CHECK(config::parseParameterText(lf, &q, &qReady, &qIllegal, &err));
      FUZZ_CHECK(config::parameterFileText(q) == config::parameterFileText(p));
    }
  }

  // What the program writes from the values, it reads again at the next start:
  // the same choices, and from then on the same file.
  const std::string written = config::parameterFileText(p);
  config::ParameterSet again;
  bool againReady = false;
  bool againIllegal = false;
  FUZZ_CHECK(config::parseParameterText(written, &again, &againReady, &againIllegal, &err));
  checkValues(again, againIllegal);
  FUZZ_CHECK(again.comPort == p.comPort && again.holderType == p.holderType &&
             again.specimenType == p.specimenType && again.rotationSpeed == p.rotationSpeed);
  if (!orientationIllegal) {
    FUZZ_CHECK(!againIllegal && again.orientation == p.orientation);
  }
  const std::string second = config::parameterFileText(again);
  config::ParameterSet third;
  FUZZ_CHECK(config::parseParameterText(second, &third, &againReady, &againIllegal, &err));
  FUZZ_CHECK(config::parameterFileText(third) == second);
  return 0;
}
