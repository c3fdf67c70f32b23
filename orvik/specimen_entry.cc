#include "orvik/specimen_entry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "console/console.h"
#include "orvik/iarm.h"
#include "orvik/result_screen.h"
#include "orvik/results.h"
#include "picture/picture.h"

namespace orvik {

namespace {

constexpr int kRowWidth = console::kCols;
// The first row below "*** IARM specimen data " and its empty line.
constexpr int kEntryFirstRow = 3;
constexpr int kMessageTone = 1000;
constexpr int kMessageTicks = 3;
constexpr int kDemagnetizeTone = 2000;
constexpr int kDemagnetizeTicks = 7;
constexpr float kDemagnetizePause = 0.1f;

void clearRow(console::Console& con, int row) {
  console::placeCursor(con, row, 1);
  console::printText(con, console::blanks(kRowWidth));
  console::placeCursor(con, row, 1);
}

char modeLetter(int magnetizingMode) {
  return static_cast<char>('@' + magnetizingMode);
}

// The numeric conversion of a typed text: the longest leading number, 0 when
// there is none. fractional tells whether a digit other than 0 follows the point.
float leadingNumber(std::string_view text, bool* fractional) {
  *fractional = false;
  text = console::trimBlanks(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  float value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<float>(text[i] - '0');
    // Far beyond every direction; keeps the value finite.
    if (value > 1E6f) {
      value = 1E6f;
    }
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      if (text[i] != '0') {
        *fractional = true;
      }
    }
  }
  return negative ? -value : value;
}

// Clears the rows of an entry, from the row its text began on to the row of its
// last "? " (a refused line adds "Redo from start" and a new "? " below), and
// leaves the cursor at the start of the first.
void clearEntryRows(console::Console& con, int firstRow, int lastRow) {
  for (int row = lastRow; row >= firstRow; --row) {
    clearRow(con, row);
  }
}

// Name entry of a new specimen: 1 to 10 characters, upper case; an empty entry
// keeps the current name. A refused entry is the current name of the next prompt.
// The text is printed before the entry, so a line the entry refuses ("Redo from
// start") is asked for again with "? " alone.
void enterName(Orvik& o) {
  console::Console& con = o.con;
  IarmTable& table = o.iarm;
  std::string name = table.specimenName;
  for (;;) {
    const int promptRow = console::cursorRow(con);
    console::printText(con, "Specimen name (max.10 chars) : " + name + " ");
    const std::string entry = console::readLine(con, "");
    // The entry ends with a line end: its last "? " is on the row above.
    const int entryRow = std::max(promptRow, console::cursorRow(con) - 1);
    if (!entry.empty()) {
      name = console::upperCase(entry);
    }
    const bool accepted =
        !name.empty() && name.size() <= static_cast<std::size_t>(kMaxSpecimenName);
    if (!accepted) {
      console::beep(con);
    }
    clearEntryRows(con, promptRow, entryRow);
    if (accepted) {
      table.specimenName = name;
      console::printLine(con, "SPECIMEN NAME                   " + name);
      return;
    }
  }
}

// One magnetizing field: a non-zero entry replaces the value, an empty one or 0
// keeps it; a value outside low..high is refused and asked for again, shown as the
// current value. The text is printed before the entry, as for the name.
void enterField(Orvik& o, std::string_view prompt, std::string_view resultPicture, float low,
                float high, float* value) {
  console::Console& con = o.con;
  for (;;) {
    const int promptRow = console::cursorRow(con);
    console::printText(con, std::string(prompt) + picture::plainNumber(*value));
    const float entry = console::readNumber(con, "", true);
    const int entryRow = console::cursorRow(con);
    if (entry != 0) {
      *value = entry;
    }
    const bool accepted = *value >= low && *value <= high;
    if (!accepted) {
      console::beep(con);
    }
    clearEntryRows(con, promptRow, entryRow);
    if (accepted) {
      console::printLine(con, picture::formatPicture(resultPicture, {*value}));
      return;
    }
  }
}

void clearDirectionFlagsOfPair(IarmTable& table, int odd) {
  table.directionDone[static_cast<std::size_t>(odd - 1)] = 0;
  table.directionDone[static_cast<std::size_t>(odd)] = 0;
}

// The direction prompt until the operator confirms a direction with an empty entry.
void directionLoop(Orvik& o) {
  console::Console& con = o.con;
  RunState& run = o.run;
  const int mode = run.magnetizingMode;
  bool typed = false;
  for (;;) {
    std::string text = directionText(run.currentDirection);
    const bool demagnetize = !antiparallelSteps(mode) || run.currentDirection % 2 == 1 || typed;
    console::setColor(con, console::kColorError);
    if (demagnetize) {
      console::tone(con, kDemagnetizeTone, kDemagnetizeTicks);
      console::delaySeconds(con, kDemagnetizePause);
    }
    console::tone(con, kMessageTone, kMessageTicks);
    const int messageRow = console::cursorRow(con);
    console::printLine(con, demagnetize
                                ? "--> Specimen is demagnetized and magnetized in current direction"
                                : "--> Specimen is magnetized in current direction");
    console::setColor(con, console::kColorNormal);
    console::printLine(con);
    console::printLine(con, "--> Confirm by <CR> or enter other direction");
    console::printLine(con);

    const int promptRow = console::cursorRow(con);
    std::string entry;
    for (;;) {
      console::placeCursor(con, promptRow, 1);
      console::printText(con, "    Current Magnetization Direction : " + text + " ? ");
      entry = std::string(console::trimBlanks(console::readWholeLine(con, true)));
      int direction = 0;
      // An empty entry confirms the direction the prompt offers.
      if (typedDirection(entry.empty() ? std::string_view(text) : std::string_view(entry), mode,
                         &direction)) {
        if (!entry.empty() && antiparallelSteps(mode) && direction % 2 == 0) {
          // The antiparallel step of a pair: the pair is measured again from its
          // parallel step.
          clearDirectionFlagsOfPair(o.iarm, direction - 1);
          direction -= 1;
        }
        run.currentDirection = direction;
        break;
      }
      console::beep(con);
      clearRow(con, promptRow);
      if (!entry.empty()) {
        text = entry;
      }
    }

    for (int row = messageRow - 1; row <= promptRow; ++row) {
      clearRow(con, row);
    }
    console::placeCursor(con, messageRow, 1);
    if (entry.empty()) {
      return;
    }
    typed = true;
  }
}

}  // namespace

int directionsOfMode(int magnetizingMode) {
  switch (magnetizingMode) {
  case 1:
    return 12;
  case 4:
    return 3;
  default:
    return 6;
  }
}

bool antiparallelSteps(int magnetizingMode) {
  return magnetizingMode == 1 || magnetizingMode == 3;
}

std::string directionText(int direction) {
  const std::string text = picture::numberText(static_cast<float>(direction));
  return text.size() > 2 ? text.substr(text.size() - 2) : text;
}

bool typedDirection(std::string_view entry, int magnetizingMode, int* direction) {
  bool fractional = false;
  float value = leadingNumber(entry, &fractional);
  if (fractional) {
    return false;
  }
  if (value == 0) {
    value = 1;
  }
  if (value < 1 || value > static_cast<float>(directionsOfMode(magnetizingMode))) {
    return false;
  }
  *direction = static_cast<int>(value);
  return true;
}

bool rebuildDirectionFlags(IarmTable& table, int magnetizingMode) {
  table.directionDone.fill(0);
  bool any = false;
  for (int r = 1; r <= 12; ++r) {
    if (table.rows[static_cast<std::size_t>(r - 1)].modulus == 0) {
      continue;
    }
    any = true;
    const int k = antiparallelSteps(magnetizingMode) ? r : (r + 1) / 2;
    table.directionDone[static_cast<std::size_t>(k - 1)] = 1;
  }
  return any;
}

void enterSpecimenStep(Orvik& o) {
  console::Console& con = o.con;
  RunState& run = o.run;
  IarmTable& table = o.iarm;
  bool newSpecimen = false;
  for (;;) {
    console::clearAllKeys(con);
    clearReadings(o.readings);
    console::clearRows(con, 1);
    console::placeCursor(con, 1, 1);
    o.result.positionsDone = 0;
    run.noSpecimenYet = false;

    console::printLine(con, "*** IARM specimen data ");
    console::printLine(con);

    const bool entered = table.iarmDataPresent != 1;
    if (entered) {
      table.iarmDataPresent = 0;
      newSpecimen = true;
      enterName(o);
      run.currentDirection = 1;
      if (rebuildDirectionFlags(table, run.magnetizingMode)) {
        table.iarmDataPresent = 1;
      }
      enterField(o, "Alternating Field  (0...500 mT) ", "Alternating Field               ### mT", 0,
                 kMaxAlternatingField, &table.alternatingField);
      enterField(o, "Direct Field       (1...50 000 uT) ", "Direct Field                  ##### uT",
                 kMinDirectField, kMaxDirectField, &table.directField);
      console::printLine(
          con, std::string("Magnetization Mode              ") + modeLetter(run.magnetizingMode));
    }
    if (o.programEnded) {
      return;
    }

    // Steps of the table found for the entered specimen: the table repeats the name,
    // the fields and the mode, so it starts in their place instead of below them;
    // printed below, the table and the direction prompt would run past row 24 and
    // scroll the screen.
    if (entered && table.iarmDataPresent == 1) {
      console::clearRows(con, kEntryFirstRow);
      console::placeCursor(con, kEntryFirstRow, 1);
    }
    showIarmTable(con, table, run.magnetizingMode);
    console::printLine(con);
    directionLoop(o);
    if (o.programEnded) {
      return;
    }

    if (table.iarmDataPresent == 0) {
      console::printLine(con);
      console::printText(con, "Any changes [Y/N or <CR>] ?");
      const std::string key = console::upperCase(console::waitKey(con));
      if (!key.empty() && static_cast<unsigned char>(key[0]) >= ' ') {
        console::printText(con, key);
      }
      if (key == "Y") {
        continue;
      }
    }
    break;
  }
  // IARM6.TMP names the specimen from its first step on: a run ended while that
  // step is saved leaves the files with a record of this name, and the start-up
  // repair can only tell it from the records of an earlier specimen by the name.
  if (newSpecimen) {
    static_cast<void>(writeIarmTemp(con, table, run.magnetizingMode));
  }

  o.screen.specimenName = table.specimenName;
  o.screen.alternatingField = table.alternatingField;
  o.screen.directField = table.directField;
  o.screen.directionText = directionText(run.currentDirection);
  console::clearRows(con, 1);
  console::placeCursor(con, 1, 1);
  showMeasurementHeader(con, o.screen, o.params, run, o.link);
  console::enableAllKeys(con);
  table.iarmDataPresent = 1;
}

}  // namespace orvik
