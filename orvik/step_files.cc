/*
 * Turns a SavedStep into a fixed-size binary-layout record and a readable text block, writes both
 * to the disk, and can take them out again. The format functions only build strings; the append
 * functions write them and report failures on the screen. They share set.recordCount, which gives
 * the byte offset of the next record, goes up only after a successful write and is set back by
 * takeStepOut. A caller must take stepFilesEnd before the first append, since takeStepOut cuts the
 * files back to that point. In the other direction, checkDataFile goes from a file's bytes to the
 * count of its good records and the first problem found.
 */
#include "orvik/step_files.h"

#include <algorithm>
#include <cmath>

#include "orvik/file_layouts.h"
#include "orvik/file_report.h"
#include "orvik/results.h"
#include "picture/picture.h"
#include "platform/files.h"

namespace orvik {

namespace {

// Means go into the record rounded half up to two decimals, as floor(v * 100 + 0.5).
float roundedMean(float v) {
  return std::floor(v * 100.0f + 0.5f) / 100.0f;
}

// column counts from 1, so the line is filled to column - 1 characters and the next text starts in
// that column. A line already that long is left as it is, and the next text follows it without a
// gap.
void padToColumn(std::string& line, int column) {
  while (static_cast<int>(line.size()) < column - 1) {
    line += ' ';
  }
}

void addLine(std::string& out, std::string_view text) {
  out += text;
  out += kLineEnd;
}

// The name (10 bytes) and the step label (8 bytes) come before the numbers.
constexpr std::size_t kRecordTextSize = 18;

// Only NUL bytes in the name make a record empty; a name of blanks counts as filled. The rest of
// the record is not looked at.
bool isEmptyRecordName(std::string_view record) {
  for (std::size_t i = 0; i < kRecordNameSize && i < record.size(); ++i) {
    if (record[i] != '\0') {
      return false;
    }
  }
  return true;
}

// A number field of the record as a picture format prints it: blanks, then an
// optional minus sign and digits with at most one point, ending at the field's end.
bool numberField(std::string_view field) {
  std::size_t i = field.find_first_not_of(' ');
  if (i == std::string_view::npos) {
    return false;
  }
  if (field[i] == '-') {
    ++i;
  }
  bool digit = false;
  bool point = false;
  for (; i < field.size(); ++i) {
    if (field[i] >= '0' && field[i] <= '9') {
      digit = true;
    } else if (field[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone "-" or "." passes the loop but holds no digit, so it is refused here. A blank after the
  // digits, as in "12 ", has already failed in the loop.
  return digit;
}

// A filled record reads as a record: name and step label without control
// characters, every number field a number, CR LF at its end.
bool readsAsRecord(std::string_view record) {
  for (std::size_t i = 0; i < kRecordTextSize; ++i) {
    const auto c = static_cast<unsigned char>(record[i]);
    if (c < 32 || c == 127) {
      return false;
    }
  }
  // Widths of the number fields from byte 19: three means, E and six orientation
  // fields, P1..P4, the precision.
  constexpr std::size_t kWidths[] = {6, 6, 6, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 4};
  std::size_t at = kRecordTextSize;
  for (std::size_t width : kWidths) {
    if (!numberField(record.substr(at, width))) {
      return false;
    }
    at += width;
  }
  // The widths add up to 62, and 18 + 62 = 80 leaves two bytes of the 82 for CR LF. A changed
  // field width must be changed in kWidths too, or every filled record is refused.
  return at == kRecordSize - 2 && record.substr(at) == kLineEnd;
}

void addPositionLines(std::string& out, const SavedStep& step) {
  const auto& s = step.slots;  // s[k - 1] is slot k
  if (step.holderType == 2) {
    // Held to 1..6 because each position reads two slots: position 6 ends at index 11, the last of
    // the twelve.
    int positions =
        step.layoutPositions < 1 ? 1 : (step.layoutPositions > 6 ? 6 : step.layoutPositions);
    for (int i = 1; i <= positions; ++i) {
      float first = s[static_cast<std::size_t>(2 * i - 2)];
      float second = s[static_cast<std::size_t>(2 * i - 1)];
      // The second slot of the pair decides whether the position has a row. The rows that remain
      // keep their own position number, so numbers can be missing from the list.
      if (!measured(second)) {
        continue;
      }
      std::string_view picture = (i == 1 || i == 3)   ? kPositionXZPicture
                                 : (i == 2 || i == 4) ? kPositionYZPicture
                                                      : kPositionXYPicture;
      addLine(out, picture::formatPicture(picture, {i, first, second}));
    }
    return;
  }
  // For a cube, slots 1 and 3 are combined by sum and difference, as are slots 5 and 6, while
  // slots 2 and 4 are printed as read. With 3 in slot 1 and 5 in slot 3, row 1 gets 8 and row 2
  // gets 2, each times kCubeFactor.
  if (step.specimenType == 1) {
    addLine(out,
            picture::formatPicture(kPositionXZPicture, {1, (s[0] + s[2]) * kCubeFactor, s[1]}));
    addLine(out,
            picture::formatPicture(kPositionYZPicture, {2, (s[2] - s[0]) * kCubeFactor, s[3]}));
    addLine(out, picture::formatPicture(kPositionXYPicture, {3, (s[4] + s[5]) * kCubeFactor,
                                                             (s[5] - s[4]) * kCubeFactor}));
    return;
  }
  addLine(out, picture::formatPicture(kPositionXZPicture, {1, s[0], s[1]}));
  addLine(out, picture::formatPicture(kPositionYZPicture, {2, s[2], s[3]}));
  addLine(out, picture::formatPicture(kPositionXYPicture, {3, s[4], s[5]}));
}

}  // namespace

std::string stepLabel(int magnetizingMode, int direction) {
  std::string label(1, static_cast<char>('@' + magnetizingMode));
  std::string number = picture::numberText(static_cast<float>(direction));
  // Keeps the last two characters of the number, so that the label has the same width for one and
  // two digits: direction 3 in mode 4 gives "D 3", direction 12 in mode 1 gives "A12".
  label += number.size() >= 2 ? number.substr(number.size() - 2) : number;
  return label;
}

std::string formatStepRecord(const SavedStep& step) {
  float precision = step.precision;
  // "####" would print 10000 and more as a wider field and break the record length.
  if (!(precision < kRecordPrecisionCap + 0.5f)) {
    precision = kRecordPrecisionCap;
  }
  std::string record = picture::formatPicture(kRecordNamePicture, {step.specimenName});
  record += picture::formatPicture(kRecordLabelPicture,
                                   {stepLabel(step.magnetizingMode, step.direction)});
  record += picture::formatPicture(
      kRecordMeanPicture,
      {roundedMean(step.meanX), roundedMean(step.meanY), roundedMean(step.meanZ)});
  record += picture::formatPicture(kRecordIntegerPicture, {step.exponent, 0, 0, 0, 0, 0, 0});
  record += picture::formatPicture(
      kRecordParameterPicture,
      {step.orientation[0], step.orientation[1], step.orientation[2], step.orientation[3]});
  record += picture::formatPicture(kRecordPrecisionPicture, {precision});
  record += kLineEnd;
  // A value wider than its picture shifts all fields after it and would misplace every later
  // record. The empty result makes appendStepRecord refuse the step before any file is touched.
  if (record.size() != kRecordSize) {
    return {};
  }
  return record;
}

std::string formatStepText(const SavedStep& step) {
  std::string out;
  // The mark must stay the first line of the block: the start-up check recognises an unfinished
  // block by it.
  addLine(out, std::string(1, kTextBlockMark));
  std::string title = step.specimenName + " / " + stepLabel(step.magnetizingMode, step.direction);
  padToColumn(title, kTextDateColumn);
  addLine(out, title + step.date);
  addLine(out, kTextRule);
  addLine(out, picture::formatPicture(kTextAlternatingPicture, {step.alternatingField}));
  addLine(out, picture::formatPicture(kTextDirectPicture, {step.directField}));
  addLine(out, kTextRule);
  addLine(out, picture::formatPicture(kTextExponentPicture, {step.exponent}) + step.speedLetter +
                   step.timeCode + std::string(kTextColumnHeads));
  addLine(out, kTextRule);
  addPositionLines(out, step);
  addLine(out, kTextRule);
  addLine(out, picture::formatPicture(kTextMeanPicture, {step.meanX, step.meanY, step.meanZ}));
  // The modulus is scaled by the exponent before printing, unlike the means above it, which stay
  // in units of the exponent printed in the head of the block.
  std::string modulus = std::string(kTextModulusLabel) +
                        picture::engineeringText(scaledByExponent(step.modulus, step.exponent), 4);
  padToColumn(modulus, kTextModulusUnitColumn);
  addLine(out, modulus + std::string(kTextPrecisionLabel) +
                   picture::formatPicture(kTextPrecisionPicture, {step.precision}) + " %");
  addLine(out, kTextRule);
  addLine(out, kTextDirectionHeads);
  addLine(out, kTextRule);
  addLine(out, picture::formatPicture(kTextDirectionPicture, {step.declination, step.inclination}));
  addLine(out, kTextRule);
  addLine(out, "");
  addLine(out, "");
  return out;
}

// Walks the records in order and stops at the first problem, except that empty records are passed
// over to see whether anything filled follows them.
DataFileCheck checkDataFile(std::string_view bytes) {
  DataFileCheck check;
  std::size_t whole = bytes.size() / kRecordSize;
  bool emptySeen = false;
  for (std::size_t k = 0; k < whole; ++k) {
    std::string_view record = bytes.substr(k * kRecordSize, kRecordSize);
    int number = static_cast<int>(k) + 1;
    if (isEmptyRecordName(record)) {
      emptySeen = true;
      continue;
    }
    if (emptySeen) {
      // The next records would be written over this one.
      check.problem = DataFileProblem::kRecordAfterEmpty;
      check.problemRecord = number;
      return check;
    }
    if (!readsAsRecord(record)) {
      check.problem = DataFileProblem::kBadRecord;
      check.problemRecord = number;
      return check;
    }
    // Set only once the record has passed, so a bad record 5 leaves the count at 4, the good
    // records before it.
    check.recordCount = number;
    if (check.recordCount >= kRecordLimit) {
      check.problem = DataFileProblem::kTooManyRecords;
      check.problemRecord = number;
      return check;
    }
  }
  std::size_t rest = bytes.size() % kRecordSize;
  if (rest != 0) {
    // A partial record that is all NUL is no data; anything else is.
    // The next record replaces a partial one only when it follows the last filled
    // record; behind an empty record it would stay in the file after the next one.
    std::string_view tail = bytes.substr(whole * kRecordSize);
    // With 200 bytes there are two whole records (164 bytes) and 36 left over, so a problem here
    // is reported for record 3.
    if (tail.find_first_not_of('\0') != std::string_view::npos) {
      check.problem =
          emptySeen ? DataFileProblem::kRecordAfterEmpty : DataFileProblem::kPartialRecord;
      check.problemRecord = static_cast<int>(whole) + 1;
    }
  }
  return check;
}

// Looks for damage, not for sense: letters in a number field are still a finished record here,
// though readsAsRecord refuses them. On the other hand a byte of 0x80 or above in the name counts
// as junk here, while readsAsRecord lets it pass.
bool unfinishedRecord(std::string_view record) {
  if (!record.ends_with(kLineEnd)) {
    return true;
  }
  record.remove_suffix(kLineEnd.size());
  return !std::all_of(record.begin(), record.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
}

// True means only that the bytes could be read or that there is no file; the caller still has to
// look at check->problem.
bool findRecordCount(const std::string& hostPath, DataFileCheck* check, std::string* err) {
  *check = DataFileCheck{};
  if (!platform::fileExists(hostPath)) {
    return true;
  }
  std::string bytes;
  if (!platform::readWholeFile(hostPath, kDataFileMaxBytes, &bytes, err)) {
    return false;
  }
  *check = checkDataFile(bytes);
  return true;
}

bool appendStepRecord(console::Console& con, DataFileSet& set, const SavedStep& step) {
  if (!set.isOpen) {
    reportFileFailure(con, "No data file is open: the step is not saved");
    return false;
  }
  std::string record = formatStepRecord(step);
  if (record.empty()) {
    reportFileFailure(con, "A value does not fit the data record: the step is not saved");
    return false;
  }
  // The place comes from the count, not from the file size: with 3 records the new one goes to
  // byte 246. A partial record or an empty one behind the last filled record is overwritten this
  // way instead of being left in between.
  std::uint64_t offset = static_cast<std::uint64_t>(set.recordCount) * kRecordSize;
  std::string err;
  if (!platform::writeAtDurably(set.dataFilePath, offset, record, &err)) {
    reportFileFailure(con, stepNotSavedText(step, set.dataFileName, err));
    return false;
  }
  ++set.recordCount;
  return true;
}

// Leaves the message to the caller and does not look at set.isOpen; appendStepText adds both.
bool writeStepText(const DataFileSet& set, const SavedStep& step, std::string* err) {
  return platform::appendFileDurably(set.textFilePath, formatStepText(step), err);
}

bool appendStepText(console::Console& con, const DataFileSet& set, const SavedStep& step) {
  if (!set.isOpen) {
    reportFileFailure(con, "No text file is open: the step is not saved");
    return false;
  }
  std::string err;
  if (!writeStepText(set, step, &err)) {
    reportFileFailure(con, stepNotSavedText(step, set.textFileName, err));
    return false;
  }
  return true;
}

std::string stepNotSavedText(const SavedStep& step, const std::string& fileName,
                             const std::string& err) {
  // The reason is what follows the last ": " of the message (the host path
  // before it says less than the name of the file the operator knows).
  const std::size_t colon = err.rfind(": ");
  const std::string reason = colon == std::string::npos ? err : err.substr(colon + 2);
  // Both kinds of slash are accepted, so "DATA\CUTS.TXT" and "DATA/CUTS.TXT" are both shown as
  // "CUTS.TXT".
  const std::size_t slash = fileName.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  return "Step " + stepLabel(step.magnetizingMode, step.direction) + " not saved (" + name + ": " +
         reason + ")";
}

// Must run before appendStepRecord, which raises the count that is copied here.
StepFilesEnd stepFilesEnd(const DataFileSet& set) {
  StepFilesEnd end;
  end.recordCount = set.recordCount;
  std::string err;
  if (!platform::fileSize(set.textFilePath, &end.textBytes, &err)) {
    end.textBytes = 0;
  }
  return end;
}

bool takeStepOut(console::Console& con, DataFileSet& set, const StepFilesEnd& end, bool withText) {
  std::string err;
  bool ok = true;
  // The text goes first, in the reverse order of the save. If this cut fails the record is not
  // touched, so no block is left without its record, and the start-up check can still find the
  // step.
  if (withText && !platform::truncateFileDurably(set.textFilePath, end.textBytes, &err)) {
    ok = false;
  }
  // When the record was never written the count has not moved, and the data file is left alone.
  if (ok && set.recordCount > end.recordCount &&
      !platform::truncateFileDurably(
          set.dataFilePath, static_cast<std::uint64_t>(end.recordCount) * kRecordSize, &err)) {
    ok = false;
  }
  if (!ok) {
    reportFileFailure(con, "The half-saved step stays until the next start takes it out: " + err);
    return false;
  }
  // Lowered only after every cut has succeeded; after a failure the count still includes the
  // step's record.
  set.recordCount = end.recordCount;
  return true;
}

}  // namespace orvik
