/*
 * Gathers the measured steps of one specimen in a table of twelve rows, mirrors that table in a
 * recovery file and appends a finished specimen as one line to the data file. A step enters
 * through storeIarmRow, which fills a row, rewrites the recovery file and, once the run is marked
 * complete, asks on the screen whether to save. In the other direction readIarmTemp parses the
 * file strictly, and applyContent rebuilds the flags and the next direction from the rows. Rows,
 * directions and modes count from 1, and a modulus of 0 stands for an empty row.
 */
#include "orvik/iarm.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvik/file_layouts.h"
#include "orvik/file_report.h"
#include "picture/picture.h"
#include "platform/files.h"

namespace orvik {

namespace {

constexpr std::size_t kRowCount = static_cast<std::size_t>(kIarmRows);

// Modes A and C measure in pairs: an odd row holds the parallel step, the even row after it the
// antiparallel one, and each row is a direction of its own. In B and D the even rows stay empty,
// so direction k lies in row 2k - 1.
bool antiparallelMode(int mode) {
  return mode == 1 || mode == 3;
}

// The rows a mode fills: A all twelve, B the odd ones, C rows 1..6, D rows 1, 3, 5.
bool rowOfMode(int mode, int r) {
  switch (mode) {
  case 1:
    return true;
  case 2:
    return r % 2 == 1;
  case 3:
    return r <= 6;
  default:
    return r <= 5 && r % 2 == 1;
  }
}

constexpr std::size_t kRowIndex(int r) {
  return static_cast<std::size_t>(r - 1);
}

// '@' is the character before 'A', so modes 1 to 4 give 'A' to 'D'.
char modeLetter(int mode) {
  return static_cast<char>('@' + mode);
}

std::string tempPathOf(const IarmTable& table) {
  return table.tempPath.empty() ? std::string(kIarmTempName) : table.tempPath;
}

// The row number r counts from 1 and is not checked here; callers keep it within 1..kIarmRows.
IarmRow& rowAt(IarmTable& table, int r) {
  return table.rows[static_cast<std::size_t>(r - 1)];
}
const IarmRow& rowAt(const IarmTable& table, int r) {
  return table.rows[static_cast<std::size_t>(r - 1)];
}
// k is a direction, not a row: in modes B and D row 5 belongs to direction 3.
bool doneAt(const IarmTable& table, int k) {
  return table.directionDone[static_cast<std::size_t>(k - 1)] == 1;
}

// Splits the file into lines; a lone LF also ends a line.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A line end at the very end of
  // the file adds no empty line, while an empty line in the middle is kept, so that line numbers
  // in messages stay right.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The numbers of one line, separated by blanks or commas. False when an item is not
// a number that a 32-bit float holds.
bool numbersOf(std::string_view line, std::vector<float>* numbers) {
  numbers->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == ',') {
      ++i;
      continue;
    }
    // The item holds at least one character, because line[i] is no separator; front() below
    // depends on that.
    std::size_t end = line.find_first_of(" ,", i);
    if (end == std::string_view::npos) {
      end = line.size();
    }
    std::string_view item = line.substr(i, end - i);
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is taken off first.
    if (item.front() == '+') {
      item.remove_prefix(1);
      // "+-12.35E-04" is no number this program writes: one sign only.
      if (!item.empty() && (item.front() == '-' || item.front() == '+')) {
        return false;
      }
    }
    float value = 0;
    // The whole item must be used up, so "12x" fails although 12 was read. A lone "+" is empty by
    // now, and isfinite turns away "inf" and "nan", which from_chars would accept.
    auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (item.empty() || ec != std::errc() || ptr != item.data() + item.size() ||
        !std::isfinite(value)) {
      return false;
    }
    numbers->push_back(value);
    i = end;
  }
  return true;
}

std::string lineError(int line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

// Reads one line that must hold exactly count numbers. On failure the reason, with the line
// number, is in *why and the numbers must not be used.
bool expectNumbers(std::string_view line, int lineNumber, std::size_t count,
                   std::vector<float>* numbers, std::string* why) {
  if (!numbersOf(line, numbers)) {
    *why = lineError(lineNumber, "text where a number belongs");
    return false;
  }
  if (numbers->size() != count) {
    *why = lineError(lineNumber, std::to_string(numbers->size()) + " numbers instead of " +
                                     std::to_string(count));
    return false;
  }
  return true;
}

bool inRange(float v, float low, float high) {
  return v >= low && v <= high;
}

// Takes over file content or a blank table. The flags are derived from the rows: a modulus other
// than 0 marks its direction done and the table as holding data. Flags are set here but never
// cleared, so whoever empties the table clears directionDone and iarmDataPresent itself.
void applyContent(IarmTable& table, RunState& run, const IarmTempContent& content) {
  table.specimenName = content.specimenName;
  table.directField = content.directField;
  table.alternatingField = content.alternatingField;
  run.magnetizingMode = content.magnetizingMode;
  table.rows = content.rows;
  for (int r = 1; r <= kIarmRows; ++r) {
    if (rowAt(table, r).modulus == 0) {
      continue;
    }
    table.iarmDataPresent = 1;
    // In A and C row 4 is direction 4; in B and D row 5 is direction (5 + 1) / 2 = 3.
    int k = antiparallelMode(run.magnetizingMode) ? r : (r + 1) / 2;
    table.directionDone[static_cast<std::size_t>(k - 1)] = 1;
  }
  // A table with every direction of its mode is where the last save left it: the
  // specimen waits for the question whether it goes to .DAT, and a further step
  // begins at direction 1 again. Offering the last direction once more would save
  // that step a second time.
  run.allDirectionsDone = tableComplete(table, run.magnetizingMode);
  run.currentDirection =
      run.allDirectionsDone ? 1 : nextDirection(table, run.magnetizingMode, run.currentDirection);
}

// The blank file's content: the current fields and mode, no name, zero rows.
IarmTempContent blankContent(const IarmTable& table, int mode) {
  IarmTempContent content;
  content.directField = table.directField;
  content.alternatingField = table.alternatingField;
  content.magnetizingMode = mode;
  return content;
}

// A free name for a damaged file beside it: IARM6.BAD, then IARM6.B01 .. IARM6.B99.
std::string damagedNameFor(const std::string& tempPath) {
  std::string dir;
  std::size_t slash = tempPath.rfind('/');
  if (slash != std::string::npos) {
    dir = tempPath.substr(0, slash + 1);
  }
  // The loop stops at the first name not in use. If it runs out, the candidate is B99 and may
  // exist too, hence the second check: an empty result means that no name is free and no older
  // damaged file is overwritten.
  std::string candidate = dir + std::string(kIarmDamagedName);
  for (int n = 1; n <= 99 && platform::fileExists(candidate); ++n) {
    candidate = dir + "IARM6.B" + (n < 10 ? "0" : "") + std::to_string(n);
  }
  return platform::fileExists(candidate) ? std::string() : candidate;
}

// The pause after "*** IARM data are saved": 5 s, ended early by a key.
void pauseForKey(console::Console& con, float seconds) {
  float start = console::timeOfDay(con);
  int key = 0;
  // The key that ends the pause is taken from the input, so it does not answer a later question.
  while (!console::takeKey(con, &key)) {
    float left = seconds - console::elapsedSince(con, start);
    if (left <= 0) {
      return;
    }
    console::waitPass(con, left);
  }
}

// Blank file, then read back. When the blank file cannot be written, the old rows
// must not come back from the file: the table is emptied in memory.
void resetFromBlankFile(console::Console& con, IarmTable& table, RunState& run) {
  // Reading the blank file back brings the table in memory to what the file holds. Either way the
  // rows are emptied and the fields and the mode are kept, but directionDone is left to the
  // caller.
  if (writeBlankIarmTemp(con, table, run.magnetizingMode)) {
    readIarmTemp(con, table, run);
  } else {
    applyContent(table, run, blankContent(table, run.magnetizingMode));
  }
}

// The 11 blanks match the width of each cell picture in printTableBlock, so a direction not yet
// measured leaves a gap and the later columns stay in line.
std::string valueCell(std::string_view picture, float v, bool shown) {
  return shown ? picture::formatPicture(picture, {v}) : console::blanks(11);
}

// Prints every second row from firstRow on as columns, starting at 1 for the parallel or single
// steps and at 2 for the antiparallel ones. With byRow the heading is the row number, otherwise
// the direction (r + 1) / 2. Six columns take 12 + 6 * 11 = 78 characters and fit the screen.
void printTableBlock(console::Console& con, const IarmTable& table, int firstRow, int lastRow,
                     bool byRow, bool antiparallel) {
  std::string numbers = "Direction   ";
  std::string moduli = "Modulus     ";
  std::string decls = antiparallel ? "Anti Decl.  " : "Decl.       ";
  std::string incls = antiparallel ? "Anti Incl.  " : "Incl.       ";
  for (int r = firstRow; r <= lastRow; r += 2) {
    int shownNumber = byRow ? r : (r + 1) / 2;
    bool done = doneAt(table, byRow ? r : (r + 1) / 2);
    const IarmRow& row = rowAt(table, r);
    numbers += picture::formatPicture("     ##    ", {shownNumber});
    moduli += valueCell(" ##.##^^^^ ", row.modulus, done);
    decls += valueCell("   ####    ", row.declination, done);
    incls += valueCell("   ####    ", row.inclination, done);
  }
  console::printLine(con, numbers);
  console::printLine(con, moduli);
  console::printLine(con, decls);
  console::printLine(con, incls);
}

// Three components per pair or single step, in row order: 18 numbers for modes A and B, 9 for C
// and D. The mode itself is not written to the line.
std::string datValues(const IarmTable& table, int mode) {
  std::vector<float> values;
  int lastRow = (mode == 1 || mode == 2) ? 11 : 5;
  for (int r = 1; r <= lastRow; r += 2) {
    const IarmRow& a = rowAt(table, r);
    if (antiparallelMode(mode)) {
      // The half difference of a pair: the parallel response and the reversed
      // antiparallel response averaged.
      const IarmRow& b = rowAt(table, r + 1);
      // The antiparallel components are stored as measured, with their sign reversed against the
      // parallel ones, so the difference adds the two responses: 2.0 and -1.8 give (2.0 + 1.8) / 2
      // = 1.9.
      values.push_back((a.x - b.x) / 2);
      values.push_back((a.y - b.y) / 2);
      values.push_back((a.z - b.z) / 2);
    } else {
      values.push_back(a.x);
      values.push_back(a.y);
      values.push_back(a.z);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      text += kDatSeparator;
    }
    text += picture::formatPicture(kDatValuePicture, {values[i]});
  }
  return text;
}

}  // namespace

std::string iarmRowLine(int r, const IarmRow& row) {
  // The widths add up to 4 + 4 * 11 + 2 * 5 = 58 characters. The two angles have no separator of
  // their own; within 360 and -90 they fill three of five places, so blanks keep them apart for
  // numbersOf.
  return picture::formatPicture(kIarmRowPicture, {r}) +
         picture::formatPicture(kIarmValuePicture, {row.x, row.y, row.z, row.modulus}) +
         picture::formatPicture(kIarmAnglePicture, {row.declination, row.inclination});
}

// Lays out the name, the fields, the mode and twelve rows in the order parseIarmTemp expects;
// change both together. Values are rounded by the pictures, so a table read back can differ
// slightly from the one in memory, and the angles come back as whole degrees.
std::string iarmTempText(const IarmTable& table, int magnetizingMode) {
  std::string text = table.specimenName + std::string(kLineEnd);
  text += picture::formatPicture(kIarmFieldPicture, {table.directField, table.alternatingField});
  text += kLineEnd;
  text += picture::plainNumber(static_cast<float>(magnetizingMode));
  text += kLineEnd;
  for (int r = 1; r <= kIarmRows; ++r) {
    text += iarmRowLine(r, rowAt(table, r));
    text += kLineEnd;
  }
  return text;
}

// Checks everything before the caller takes anything over. On false, *why names the cause and
// *content may be half filled, so it must be dropped. Lines after the fifteenth are not looked at.
bool parseIarmTemp(std::string_view text, IarmTempContent* content, std::string* why) {
  *content = IarmTempContent{};
  std::vector<std::string_view> lines = splitLines(text);
  if (lines.size() < static_cast<std::size_t>(kIarmLineCount)) {
    *why = "it ends early, after " + std::to_string(lines.size()) + " of " +
           std::to_string(kIarmLineCount) + " lines";
    return false;
  }
  std::string_view name = lines[0];
  for (char c : name) {
    // Where plain char is signed, a character above 127 would be negative and pass for a control
    // character; the cast keeps such names valid.
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      *why = lineError(1, "control character in the specimen name");
      return false;
    }
  }
  if (name.size() > kRecordNameSize) {
    *why = lineError(1, "specimen name longer than 10 characters");
    return false;
  }
  // The .DAT line separates its fields by commas: a name with one would shift them.
  if (name.find(',') != std::string_view::npos) {
    *why = lineError(1, "comma in the specimen name");
    return false;
  }
  content->specimenName = std::string(name);

  std::vector<float> numbers;
  if (!expectNumbers(lines[1], 2, 2, &numbers, why)) {
    return false;
  }
  content->directField = numbers[0];
  content->alternatingField = numbers[1];
  // The direct field is in microtesla, the alternating field in millitesla, as showIarmTable
  // prints them.
  if (!inRange(content->directField, 0, 50000) || !inRange(content->alternatingField, 0, 500)) {
    *why = lineError(2, "field out of range");
    return false;
  }
  if (!expectNumbers(lines[2], 3, 1, &numbers, why)) {
    return false;
  }
  // The comparison is made on the float, before the conversion: 1.5 is refused instead of being
  // cut to 1, and a huge number never reaches the cast.
  if (numbers[0] != 1 && numbers[0] != 2 && numbers[0] != 3 && numbers[0] != 4) {
    *why = lineError(3, "magnetizing mode is not 1 to 4");
    return false;
  }
  content->magnetizingMode = static_cast<int>(numbers[0]);

  for (std::size_t r = 0; r < kRowCount; ++r) {
    int lineNumber = static_cast<int>(r) + 4;
    if (!expectNumbers(lines[r + 3], lineNumber, 7, &numbers, why)) {
      return false;
    }
    IarmRow& row = content->rows[r];
    // numbers[0], the printed row number, is not compared; a row's position in the file decides
    // where it goes.
    row = {numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], numbers[6]};
    // "#####" writes an inclination in (-0.5, 0) as "-0". Read as 0 it would be
    // written " 0" the next time; the negative float nearest 0 is written "-0"
    // again and shown so, as before the file was read.
    if (row.inclination == 0 && std::signbit(row.inclination)) {
      row.inclination = -std::numeric_limits<float>::min();
    }
    // 360 has to be allowed as a declination, because "#####" rounds 359.7 up to 360.
    if (row.modulus < 0 || !inRange(row.declination, 0, 360) ||
        !inRange(row.inclination, -90, 90)) {
      *why = lineError(lineNumber, "value out of range");
      return false;
    }
  }
  // A row the mode does not use would mark a direction done whose own row is
  // empty, and its zeros would go to .DAT as that direction's values.
  for (int r = 1; r <= kIarmRows; ++r) {
    if (!rowOfMode(content->magnetizingMode, r) && !(content->rows[kRowIndex(r)] == IarmRow{})) {
      *why = lineError(r + 3, std::string("row ") + std::to_string(r) + " holds values, mode " +
                                  modeLetter(content->magnetizingMode) + " does not use it");
      return false;
    }
  }
  return true;
}

std::string datLine(const IarmTable& table, int magnetizingMode) {
  std::string line = table.specimenName + std::string(kDatSeparator);
  // Microtesla to tesla here and millitesla to tesla below: 50 uT becomes 0.00005 and 100 mT
  // becomes 0.1.
  line += picture::formatPicture(kDatFieldPicture, {table.directField * 1E-6f});
  line += kDatSeparator;
  line += picture::formatPicture(kDatFieldPicture, {table.alternatingField * 0.001f});
  line += kDatSeparator;
  line += datValues(table, magnetizingMode);
  line += kLineEnd;
  return line;
}

// Goes by the rows and not by directionDone, and ignores rows outside the mode. Mode D is complete
// with rows 1, 3 and 5.
bool tableComplete(const IarmTable& table, int magnetizingMode) {
  for (int r = 1; r <= kIarmRows; ++r) {
    if (rowOfMode(magnetizingMode, r) && rowAt(table, r).modulus == 0) {
      return false;
    }
  }
  return true;
}

// Continues after the highest direction done, not at the first gap: with 1 and 3 done the result
// is 4. The search stops one short of the mode's last direction, so with directions done the
// result never passes 12, 6, 6 or 3 for modes A to D. With none done it counts on from previous,
// so 0 gives 1.
int nextDirection(const IarmTable& table, int magnetizingMode, int previous) {
  int last = magnetizingMode == 1 ? 11 : (magnetizingMode == 4 ? 2 : 5);
  int highest = 0;
  for (int k = 1; k <= last; ++k) {
    if (doneAt(table, k)) {
      highest = k;
    }
  }
  return (highest > 0 ? highest : previous) + 1;
}

void putIarmRow(IarmTable& table, const RunState& run, const SavedStep& step) {
  // A row number outside 1..12 is pulled to the nearest end, so the write below stays inside the
  // array.
  int r = table.currentRow < 1 ? 1 : (table.currentRow > kIarmRows ? kIarmRows : table.currentRow);
  table.specimenName = step.specimenName;
  table.alternatingField = step.alternatingField;
  table.directField = step.directField;
  IarmRow& row = rowAt(table, r);
  row.x = scaledByExponent(step.meanX, step.exponent);
  row.y = scaledByExponent(step.meanY, step.exponent);
  row.z = scaledByExponent(step.meanZ, step.exponent);
  row.modulus = scaledByExponent(step.modulus, step.exponent);
  row.declination = step.declination;
  row.inclination = step.inclination;
  // The angles of an antiparallel step are turned round so that they can be compared with its
  // parallel partner on the screen; x, y and z stay as measured, which datValues relies on.
  // Rounding comes before fmod: 179.7 + 180 = 359.7 becomes 360 and then 0, where the other order
  // would leave 360.
  if (antiparallelMode(run.magnetizingMode) && r % 2 == 0) {
    row.declination = std::fmod(std::round(step.declination + 180.0f), 360.0f);
    row.inclination = -step.inclination;
  }
}

void storeIarmRow(console::Console& con, IarmTable& table, RunState& run, const DataFileSet& set,
                  const SavedStep& step) {
  putIarmRow(table, run, step);
  // A recovery file that cannot be written has been reported; the finished specimen
  // is still whole in memory and can go to .DAT.
  static_cast<void>(writeIarmTemp(con, table, run.magnetizingMode));
  // Neither call above changes run, so allDirectionsDone must already include this step when
  // storeIarmRow is called.
  if (!run.allDirectionsDone) {
    return;
  }
  askToSaveIarmData(con, table, run, set, "");
}

// Expects a complete table. A non-empty note appears on row 21, above the question. After C
// nothing is changed: the specimen stays in memory and in the recovery file.
void askToSaveIarmData(console::Console& con, IarmTable& table, RunState& run,
                       const DataFileSet& set, std::string_view note) {
  console::clearAllKeys(con);
  console::clearRows(con, 1);
  console::placeCursor(con, 1, 1);
  showIarmTable(con, table, run.magnetizingMode);
  if (!note.empty()) {
    console::placeCursor(con, 21, 1);
    console::setColor(con, console::kColorStatus);
    console::printText(con, note);
    console::setColor(con, console::kColorNormal);
  }
  for (;;) {
    console::placeCursor(con, 23, 1);
    console::printText(con, "--> Save IARM data or Continue with measurement [S/C] ? ");
    console::beep(con);
    std::string key = console::waitKey(con);
    if (key == "s" || key == "S") {
      // A failed save has been reported and acknowledged by now, so the question is put again and
      // the operator can retry or continue without losing the table.
      if (writeDatLine(con, table, run, set)) {
        return;
      }
    } else if (key == "c" || key == "C") {
      return;
    }
  }
}

// Leaves the screen alone and gives the reason in *err; writeIarmTemp adds the message for the
// operator.
bool writeIarmTempFile(const IarmTable& table, int magnetizingMode, std::string* err) {
  return platform::replaceFileAtomically(tempPathOf(table), iarmTempText(table, magnetizingMode),
                                         err);
}

bool writeIarmTemp(console::Console& con, const IarmTable& table, int magnetizingMode) {
  std::string err;
  if (!writeIarmTempFile(table, magnetizingMode, &err)) {
    reportFileFailure(con, "IARM6.TMP not written: " + err);
    return false;
  }
  return true;
}

bool writeBlankIarmTemp(console::Console& con, const IarmTable& table, int magnetizingMode) {
  IarmTable blank;
  blank.directField = table.directField;
  blank.alternatingField = table.alternatingField;
  // Without the path the blank table would go to IARM6.TMP in the current directory instead of the
  // file this table uses.
  blank.tempPath = table.tempPath;
  return writeIarmTemp(con, blank, magnetizingMode);
}

// Each way through ends with applyContent, either with the file's content or with a blank table
// that keeps the current fields and mode. A missing file is created blank first and then read like
// any other.
void readIarmTemp(console::Console& con, IarmTable& table, RunState& run) {
  std::string path = tempPathOf(table);
  if (!platform::fileExists(path)) {
    if (!writeBlankIarmTemp(con, table, run.magnetizingMode)) {
      applyContent(table, run, blankContent(table, run.magnetizingMode));
      return;
    }
  }
  std::string text;
  std::string err;
  // A file that cannot be read is neither renamed nor rewritten here; just the table in memory
  // starts empty.
  if (!platform::readWholeFile(path, kIarmTempMaxBytes, &text, &err)) {
    reportFileFailure(con, "IARM6.TMP cannot be read: " + err);
    applyContent(table, run, blankContent(table, run.magnetizingMode));
    return;
  }
  IarmTempContent content;
  std::string why;
  if (parseIarmTemp(text, &content, &why)) {
    applyContent(table, run, content);
    return;
  }
  // Keep the damaged file, so that no saved step is thrown away unseen.
  console::setColor(con, console::kColorError);
  console::printLine(con, "### IARM6.TMP is damaged (" + why + ")");
  console::setColor(con, console::kColorNormal);
  // An empty name means that all the names are taken; the rename is then not tried.
  std::string keptAs = damagedNameFor(path);
  bool kept = !keptAs.empty() && platform::renameFile(path, keptAs, &err);
  if (kept) {
    std::size_t slash = keptAs.rfind('/');
    console::printLine(con, "*** It is kept as " +
                                (slash == std::string::npos ? keptAs : keptAs.substr(slash + 1)) +
                                "; the IARM table starts empty");
  } else {
    console::printLine(con, "*** It could not be kept under another name" +
                                (err.empty() ? std::string() : ": " + err));
    console::printLine(con, "*** The IARM table starts empty; IARM6.TMP is left as it is");
  }
  console::beep(con);
  console::printText(con, "--> Press any key to continue ");
  console::waitKey(con);
  console::printLine(con);
  // A blank file is written just when the damaged one has been moved away; otherwise it would
  // replace the steps still in there.
  if (kept) {
    static_cast<void>(writeBlankIarmTemp(con, table, run.magnetizingMode));
  }
  applyContent(table, run, blankContent(table, run.magnetizingMode));
}

void showIarmTable(console::Console& con, const IarmTable& table, int magnetizingMode) {
  // The flag is 0 after a deletion and -1 after a save to .DAT; in both cases there is nothing to
  // show.
  if (table.iarmDataPresent != 1) {
    return;
  }
  console::printLine(con, "SPECIMEN NAME                   " + table.specimenName);
  console::printLine(con, picture::formatPicture("Alternating Field               ### mT",
                                                 {table.alternatingField}));
  console::printLine(
      con, picture::formatPicture("Direct Field                  ##### uT", {table.directField}));
  console::printLine(
      con, "Magnetization Mode              " + std::string(1, modeLetter(magnetizingMode)));
  // The last odd row of the mode. The antiparallel block ends one row further, at 12 for A and 6
  // for C.
  int last = (magnetizingMode == 1 || magnetizingMode == 2) ? 11 : 5;
  console::printLine(con);
  if (antiparallelMode(magnetizingMode)) {
    printTableBlock(con, table, 1, last, true, false);
    console::printLine(con);
    printTableBlock(con, table, 2, last + 1, true, true);
  } else {
    printTableBlock(con, table, 1, last, false, false);
  }
  console::printLine(con);
}

// True means that the line is in .DAT and the table has been emptied. On false nothing has been
// changed, so the call can be repeated; an incomplete table is refused without a message.
bool writeDatLine(console::Console& con, IarmTable& table, RunState& run, const DataFileSet& set) {
  if (!run.allDirectionsDone) {
    return false;
  }
  if (!set.isOpen) {
    reportFileFailure(con, "No IARM data file is open: the IARM data are not saved");
    return false;
  }
  std::string err;
  if (!platform::appendFileDurably(set.iarmFilePath, datLine(table, run.magnetizingMode), &err)) {
    reportFileFailure(con, "IARM data not saved in " + set.iarmFileName + ": " + err);
    return false;
  }
  // The specimen is in .DAT: it is closed, with its flags, and IARM6.TMP emptied
  // before anything else happens, so that a run ended from here on (in the pause
  // below, by a kill or a closed terminal) does not offer it again and append it a
  // second time. The start-up repair covers the moment between the two writes.
  run.currentDirection = 1;
  table.iarmDataPresent = -1;
  run.allDirectionsDone = false;
  // Must come before the reset: applyContent reads these flags and does not clear them.
  table.directionDone.fill(0);
  resetFromBlankFile(con, table, run);
  console::printLine(con);
  console::setColor(con, console::kColorStatus);
  console::placeCursor(con, 23, 1);
  console::printText(con, console::blanks(79));
  console::placeCursor(con, 23, 1);
  console::printText(con, "*** IARM data are saved");
  console::setColor(con, console::kColorNormal);
  console::beep(con);
  pauseForKey(con, 5.0f);
  return true;
}

// Drops the specimen without writing to .DAT. The assignments follow the reset on purpose:
// applyContent still sees the old directionDone flags and works out a direction from them, which
// the last line replaces with 1.
void deleteIarmTable(console::Console& con, IarmTable& table, RunState& run) {
  resetFromBlankFile(con, table, run);
  table.directionDone.fill(0);
  table.iarmDataPresent = 0;
  run.currentDirection = 1;
}

}  // namespace orvik
