/*
 * Draws the measurement screen of a step: two status rows, a header with specimen and fields, the
 * table of measured positions and the block with mean, modulus and direction. The header sets the
 * base row and table row in the screen record, and the table and the result block count their rows
 * from there, so it has to be drawn first. The table can redraw the header itself when a manual
 * set grows past four positions. The result block also writes declination and inclination into the
 * result, so it does more than print.
 */
#include "orvik/result_screen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "orvik/file_layouts.h"
#include "picture/picture.h"

namespace orvik {

namespace {

// The position rows are laid out as in the text file.
constexpr std::string_view kXzRow = kPositionXZPicture;
constexpr std::string_view kYzRow = kPositionYZPicture;
constexpr std::string_view kXyRow = kPositionXYPicture;
constexpr int kStatusEndColumn = 79;

void printAt(console::Console& con, int row, int column, std::string_view text) {
  console::placeCursor(con, row, column);
  console::printText(con, text);
}

void printPositionRow(console::Console& con, int row, std::string_view pictureTemplate,
                      int position, float first, float second) {
  printAt(con, row, 1, picture::formatPicture(pictureTemplate, {position, first, second}));
}

// The template of a manual position: x/z for 1 and 3, y/z for 2 and 4, x/y for 5, 6.
std::string_view manualTemplate(int position) {
  if (position >= 5) {
    return kXyRow;
  }
  return position % 2 == 1 ? kXzRow : kYzRow;
}

std::string_view automaticTemplate(int position) {
  if (position == 1) {
    return kXzRow;
  }
  return position == 2 ? kYzRow : kXyRow;
}

char modeLetter(int magnetizingMode) {
  if (magnetizingMode < 1 || magnetizingMode > 4) {
    return '?';
  }
  return static_cast<char>('A' + magnetizingMode - 1);
}

std::string holderText(config::HolderType holderType) {
  switch (holderType) {
  case config::HolderType::kAuto:
    return "Automatic holder ";
  case config::HolderType::kSemiAuto:
    return "Semi-Auto holder ";
  case config::HolderType::kManual:
    break;
  }
  return "Manual holder    ";
}

std::string timeText(std::string_view timeCode) {
  if (timeCode == "   ") {
    return std::string(10, ' ');
  }
  if (timeCode == "-LT") {
    return "Long time ";
  }
  if (timeCode == "-ST") {
    return "Short time";
  }
  // An unknown code gives an empty text; the caller then prints nothing and the field stays blank.
  return {};
}

}  // namespace

// Gives the row of the title line; the first position row is seven rows below it. The automatic
// holders have their title on row 6 and positions on 13..15, four manual positions use 4 and
// 11..14, and six use 3 and 10..15.
int headerBaseRow(config::HolderType holderType, int layoutPositions) {
  if (automaticHolder(holderType)) {
    return 6;
  }
  return layoutPositions == 6 ? 3 : 4;
}

void showStatusHeader(console::Console& con, const config::ParameterSet& params,
                      const RunState& run, const ilink::InstrumentLink& link) {
  const config::HolderType holderType = holderTypeOf(params);
  printAt(con, 1, 1, console::blanks(60));
  console::placeCursor(con, 1, 1);
  console::setColor(con, console::kColorStatus);
  console::printText(con, holderText(holderType));
  console::placeCursor(con, 1, 20);
  console::printLine(
      con, rotationSpeedOf(params) == config::RotationSpeed::kLow ? "Low speed" : "High speed");
  if (run.repeatRequested) {
    for (int row = 2; row <= 22; ++row) {
      printAt(con, row, console::kStatusColumn, console::blanks(console::kStatusWidth));
    }
    console::placeCursor(con, 1, 33);
    console::setColor(con, console::kColorStatus);
    console::printLine(con, "Repeat mode");
  } else {
    console::placeCursor(con, 1, 33);
    console::setColor(con, console::kColorStatus);
    console::printLine(con, console::blanks(11));
  }
  printAt(con, 2, 1, console::blanks(50));
  console::placeCursor(con, 2, 1);
  console::printText(con, picture::formatPicture("Vol:##.##", {params.specimenVolume}));
  if (automaticHolder(holderType)) {
    console::printText(
        con, specimenShapeOf(params) == config::SpecimenShape::kCube ? " Cubic " : " Cylin. ");
  }
  const std::string time = timeText(link.timeCode);
  if (!time.empty()) {
    printAt(con, 2, 20, time);
  }
  console::placeCursor(con, 2, 33);
  console::setColor(con, console::kColorNormal);
}

void showMeasurementHeader(console::Console& con, MeasurementScreen& screen,
                           const config::ParameterSet& params, const RunState& run,
                           const ilink::InstrumentLink& link) {
  showStatusHeader(con, params, run, link);
  screen.baseRow = headerBaseRow(holderTypeOf(params), run.layoutPositions);
  screen.tableRow = screen.baseRow + 5;

  std::string title =
      screen.specimenName + " / " + modeLetter(run.magnetizingMode) + screen.directionText;
  // The name has at most ten characters, so the date always has its column; a longer
  // title keeps one blank before the date rather than being overwritten.
  title.resize(std::max<std::size_t>(title.size() + 1, kDateColumn - 1), ' ');
  if (con.platform != nullptr) {
    title += con.platform->dateText();
  }
  console::placeCursor(con, screen.baseRow, 1);
  console::printLine(con, title);
  console::printLine(con, kRuleLine);
  console::printLine(con, picture::formatPicture("Alternating Field [mT]                  ###",
                                                 {screen.alternatingField}));
  console::printLine(con, picture::formatPicture("Direct Field      [uT]                #####",
                                                 {screen.directField}));
  console::printLine(con, kRuleLine);
  console::printLine(con, "           M(x)       M(y)       M(z)");
  console::printLine(con, kRuleLine);
}

void showPositionTable(console::Console& con, MeasurementScreen& screen, const ReadingSet& readings,
                       const config::ParameterSet& params, RunState& run,
                       const ilink::InstrumentLink& link, std::string_view statusText) {
  const config::HolderType holderType = holderTypeOf(params);
  const bool automatic = automaticHolder(holderType);
  // Once the fifth manual position is in, the table needs six rows and the header
  // moves up one row. Switching once keeps the repetition lines and messages of the
  // later positions on the screen.
  if (!automatic && slotMeasured(readings, 9) && run.layoutPositions != 6) {
    // Set before the header is drawn, because the header takes its base row from this count. Slot
    // 9 is the first value of position 5, and the test for 6 keeps later calls from clearing the
    // screen again.
    run.layoutPositions = 6;
    console::clearRows(con, 1);
    showMeasurementHeader(con, screen, params, run, link);
  }

  console::blankStatus(con);
  // Like every reply in the field, a long one keeps its end, which stays in column 79.
  constexpr auto kWidth = static_cast<std::size_t>(console::kStatusWidth);
  const std::string_view status =
      statusText.substr(statusText.size() > kWidth ? statusText.size() - kWidth : 0);
  if (!status.empty()) {
    console::setColor(con, console::kColorReply);
    printAt(con, console::kStatusRow, kStatusEndColumn + 1 - static_cast<int>(status.size()),
            status);
    console::setColor(con, console::kColorNormal);
  }

  // Read only after the possible redraw above, which moves the table row of a manual set from 9 to
  // 8.
  const int t = screen.tableRow;
  // Goes into the blanks at the left of the M(x) heading row, which is the table row itself; the
  // rule follows below it and position i stands on row t + 1 + i.
  printAt(con, t, 1,
          picture::formatPicture("E+#", {readings.exponent}) + run.speedLetter + link.timeCode);
  for (int i = 1; i <= run.layoutPositions; ++i) {
    printAt(con, t + 1 + i, 1, console::blanks(kHeaderWidth));
  }

  const bool cubic = automatic && specimenShapeOf(params) == config::SpecimenShape::kCube;
  const int rows = automatic ? 3 : run.layoutPositions;
  for (int i = 1; i <= rows; ++i) {
    // Position i owns slots 2i - 1 and 2i, so position 3 has 5 and 6. Testing the second one keeps
    // a row blank until its pair is complete.
    if (!slotMeasured(readings, 2 * i)) {
      continue;
    }
    const float first = slot(readings, 2 * i - 1);
    const float second = slot(readings, 2 * i);
    const int row = t + 1 + i;
    if (!automatic) {
      printPositionRow(con, row, manualTemplate(i), i, first, second);
    } else if (!cubic || i == 1) {
      printPositionRow(con, row, automaticTemplate(i), i, first, second);
    } else if (i == 2) {
      // A cube's first two positions give x and y only together, turned by 45 degrees.
      const float r1 = slot(readings, 1);
      // Position 1 was printed with its raw reading and is now overwritten on row t + 2. With slot
      // 1 at 10 and slot 3 at 30, x is 40 and y is 20, each times kCubeFactor; the z values stay
      // as read.
      printPositionRow(con, row, kYzRow, 2, (first - r1) * kCubeFactor, second);
      printPositionRow(con, t + 2, kXzRow, 1, (r1 + first) * kCubeFactor, slot(readings, 2));
    } else {
      // Position 3 holds both turned components in its own pair, so it needs no reading from
      // another position.
      printPositionRow(con, row, kXyRow, 3, (first + second) * kCubeFactor,
                       (second - first) * kCubeFactor);
    }
  }
}

// The block starts right below the last position row, at the table row plus the number of
// positions plus 2: two positions give 4, three give 5, four give 6. From the fifth on it is 8,
// which leaves room for all six rows. With four manual positions and table row 9 the block starts
// on row 15, below position 4 on row 14.
int resultBlockRow(const MeasurementScreen& screen, const ReadingSet& readings) {
  int k = 6;
  if (!slotMeasured(readings, 5)) {
    k = 4;
  } else if (!slotMeasured(readings, 7)) {
    k = 5;
  } else if (slotMeasured(readings, 9)) {
    k = 8;
  }
  return screen.tableRow + k;
}

void showResultLines(console::Console& con, const MeasurementScreen& screen,
                     const ReadingSet& readings, MagnetizationResult& result) {
  console::placeCursor(con, resultBlockRow(screen, readings), 1);
  console::printLine(con, kRuleLine);
  console::printLine(con, picture::formatPicture("Mean   #####.##   #####.##   #####.##      ",
                                                 {result.meanX, result.meanY, result.meanZ}));
  // The means are printed in the table's power of ten, but the modulus carries its unit, so the
  // exponent is applied to a local copy and the stored modulus stays unscaled.
  const float modulus = scaledByExponent(result.modulus, readings.exponent);
  std::string line = "Modulus   " + picture::engineeringText(modulus, 4);
  if (line.size() < kModulusUnitColumn - 1) {
    line.resize(kModulusUnitColumn - 1, ' ');
  }
  line += "A/m   Precision" + picture::formatPicture("###.#", {result.precision}) + " %";
  console::printLine(con, line);
  // The unscaled means are enough here, since a common factor does not change a direction. Both
  // angles are stored before the last line prints them from the result.
  const Direction d = directionOf(result.meanX, result.meanY, result.meanZ);
  result.declination = d.declination;
  result.inclination = d.inclination;
  console::printLine(con, kRuleLine);
  console::printLine(con, picture::formatPicture("SPEC.S. (Dec,Inc)   #######    #######",
                                                 {result.declination, result.inclination}));
}

}  // namespace orvik
