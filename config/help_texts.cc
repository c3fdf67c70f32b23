/*
 * Keeps the help texts as compile-time literals and pads them to a fixed width on the first
 * lookup. Later lookups return references into that one table, valid until the program ends.
 */
#include "config/help_texts.h"

#include <array>
#include <string_view>

namespace config {

namespace {

// The position is the index that callers pass, so entries must not be reordered. Each text keeps a
// five-character prefix, "F4 - " or blanks, because the parameter file cuts exactly five.
constexpr std::array<std::string_view, kHelpTextCount> kTexts = {
    "F1 - MEASURING ROUTINE",
    "F2 - Serial Communication Port Number [ 1 / 2 ]",
    "F3 - Orientation Parameters",
    "F4 - Specimen Volume",
    "F5 - CALIBRATION ROUTINE",
    "F6 - Calibration Standard Magnetization and Volume",
    "F7 - Holder Type: 0-Auto  1-SemiAuto  2-Manual",
    "F8 - Speed of Rotation: 0-High  1-Low",
    "F9 - CORRECTION FOR HOLDER",
    "F10- Exit Program",
    "     Gain and Phase for High Speed",
    "     Gain and Phase for Low Speed",
    "     Standard Holder Remanent Values",
    "     Auto Holder Remanent Values - P1",
    "     Auto Holder Remanent Values - P2",
    "     Auto Holder Remanent Values - P3",
    "",
    "F7 - Holder Type [ Auto / SemiAuto / Manual ]",
    "F8 - Speed of Rotation [ High / Low ]",
    "F2 - Magnetizing Mode / Delete All Mag. Positions",
    "F3 - Magnetization Direction",
    "   - Specimen Type: 0-Cylinder  1-Cube",
    "   - Specimen Type [ Cylinder / Cube ]",
};

std::array<std::string, kHelpTextCount> paddedTexts() {
  std::array<std::string, kHelpTextCount> padded;
  for (size_t i = 0; i < kTexts.size(); ++i) {
    padded[i] = std::string(kTexts[i]);
    // "F4 - Specimen Volume" has 20 characters and gains 30 blanks; a text over 50 would be cut.
    padded[i].resize(kHelpTextWidth, ' ');
  }
  return padded;
}

}  // namespace

const std::string& helpText(int index) {
  static const std::array<std::string, kHelpTextCount> texts = paddedTexts();
  static const std::string empty;
  // Checked before the cast, which would turn -1 into a huge index. Entry 16 is inside the table
  // and gives 50 blanks, not the empty text.
  if (index < 0 || index >= kHelpTextCount) {
    return empty;
  }
  return texts[static_cast<size_t>(index)];
}

}  // namespace config
