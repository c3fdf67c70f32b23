#include "orvik/startup_repair.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "orvik/file_layouts.h"
#include "orvik/file_report.h"
#include "platform/files.h"

namespace orvik {

namespace {

// The fields of a filled record that tell its step.
struct RecordStep {
  std::string name;
  std::string label;  // "A 1", "D 3"
  float mean[3] = {0, 0, 0};
  float exponent = 0;
};

std::string_view trimRight(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::optional<float> numberOf(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    return std::nullopt;
  }
  text.remove_prefix(begin);
  text = trimRight(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  float value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The filled records up to the first empty one; those the opening accepted.
std::vector<RecordStep> recordsOf(std::string_view vx3) {
  std::vector<RecordStep> steps;
  for (std::size_t at = 0; at + kRecordSize <= vx3.size(); at += kRecordSize) {
    std::string_view record = vx3.substr(at, kRecordSize);
    if (record.substr(0, kRecordNameSize).find_first_not_of('\0') == std::string_view::npos) {
      break;
    }
    RecordStep step;
    step.name = std::string(trimRight(record.substr(0, kRecordNameSize)));
    step.label = std::string(trimRight(record.substr(kRecordNameSize, 8)));
    for (std::size_t i = 0; i < 3; ++i) {
      step.mean[i] = numberOf(record.substr(18 + 6 * i, 6)).value_or(NAN);
    }
    step.exponent = numberOf(record.substr(36, 4)).value_or(NAN);
    steps.push_back(step);
  }
  return steps;
}

// Where each text block begins: at its line of the single character 1.
std::vector<std::size_t> blockStarts(std::string_view txt) {
  std::vector<std::size_t> starts;
  const std::string mark = std::string(1, kTextBlockMark) + std::string(kLineEnd);
  for (std::size_t at = txt.find(mark); at != std::string_view::npos; at = txt.find(mark, at + 1)) {
    if (at == 0 || txt[at - 1] == '\n') {
      starts.push_back(at);
    }
  }
  return starts;
}

// The block's title line names the record's step: name, " / ", the step label.
bool blockBelongsTo(std::string_view txt, std::size_t start, const RecordStep& step) {
  std::size_t title = start + 1 + kLineEnd.size();
  std::string head = step.name + " / " + step.label;
  if (txt.substr(title, head.size()) != head) {
    return false;
  }
  std::size_t after = title + head.size();
  return after >= txt.size() || txt[after] == ' ' || txt[after] == '\r';
}

char modeLetterOf(int mode) {
  return static_cast<char>('@' + mode);
}

bool antiparallelMode(int mode) {
  return mode == 1 || mode == 3;
}

// The table row of a step label of the mode, 0 when the label is none.
int rowOfLabel(std::string_view label, int mode) {
  if (label.size() != 3 || label[0] != modeLetterOf(mode)) {
    return 0;
  }
  std::optional<float> number = numberOf(label.substr(1));
  if (!number || *number < 1 || *number > 12 || *number != std::floor(*number)) {
    return 0;
  }
  const int direction = static_cast<int>(*number);
  const int row = antiparallelMode(mode) ? direction : 2 * direction - 1;
  return row <= kIarmRows ? row : 0;
}

// The step of the record is in the table: its row holds the same means, to the
// rounding of the record (two decimals) and of IARM6.TMP (four digits).
bool inTable(const IarmTable& table, int mode, const RecordStep& step) {
  const int r = rowOfLabel(step.label, mode);
  if (r == 0 || step.name != table.specimenName) {
    return false;
  }
  const IarmRow& row = table.rows[static_cast<std::size_t>(r - 1)];
  if (row.modulus == 0 || !std::isfinite(step.exponent)) {
    return false;
  }
  const double scale = std::pow(10.0, static_cast<double>(step.exponent));
  const float stored[3] = {row.x, row.y, row.z};
  for (std::size_t i = 0; i < 3; ++i) {
    const double fromRecord = static_cast<double>(step.mean[i]) * scale;
    const double tolerance = (0.0051 + 1e-3 * std::fabs(static_cast<double>(step.mean[i]))) * scale;
    if (!(std::fabs(static_cast<double>(stored[i]) - fromRecord) <= tolerance)) {
      return false;
    }
  }
  return true;
}

// The record is a step of the specimen in the table: same name, same mode.
bool ofTableSpecimen(const IarmTable& table, int mode, const RecordStep& step) {
  return !table.specimenName.empty() && step.name == table.specimenName &&
         rowOfLabel(step.label, mode) != 0;
}

bool rowsOfModeFilled(const IarmTable& table, int mode) {
  for (int r = 1; r <= kIarmRows; ++r) {
    const bool used = mode == 1 || (mode == 2 && r % 2 == 1) || (mode == 3 && r <= 6) ||
                      (mode == 4 && r <= 5 && r % 2 == 1);
    if (used && table.rows[static_cast<std::size_t>(r - 1)].modulus == 0) {
      return false;
    }
  }
  return true;
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) {
      return fields;
    }
    line.remove_prefix(comma + 1);
  }
}

// The last line of .DAT is the specimen of the table: the same name and fields,
// and every value the one the table gives, to the four digits the table and the
// line are written with.
bool lastDatLineIs(const IarmTable& table, int mode, std::string_view dat) {
  while (dat.ends_with(kLineEnd)) {
    dat.remove_suffix(kLineEnd.size());
  }
  std::string_view last =
      dat.substr(dat.rfind('\n') == std::string_view::npos ? 0 : dat.rfind('\n') + 1);
  std::string expected = datLine(table, mode);
  expected.resize(expected.size() - kLineEnd.size());
  if (last == expected) {
    return true;
  }
  std::vector<std::string_view> got = splitFields(last);
  std::vector<std::string_view> want = splitFields(expected);
  if (got.size() != want.size() || got.size() < 3) {
    return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (got[i] != want[i]) {
      return false;
    }
  }
  std::size_t k = 3;
  const int lastRow = (mode == 1 || mode == 2) ? 11 : 5;
  for (int r = 1; r <= lastRow; r += 2) {
    const IarmRow& a = table.rows[static_cast<std::size_t>(r - 1)];
    const IarmRow& b = table.rows[static_cast<std::size_t>(r)];
    const float as[3] = {a.x, a.y, a.z};
    const float bs[3] = {b.x, b.y, b.z};
    for (std::size_t c = 0; c < 3; ++c, ++k) {
      const bool pair = antiparallelMode(mode);
      const double av = static_cast<double>(as[c]);
      const double bv = static_cast<double>(bs[c]);
      const double value = pair ? (av - bv) / 2 : av;
      const double size = pair ? (std::fabs(av) + std::fabs(bv)) / 2 : std::fabs(av);
      std::optional<float> written = numberOf(got[k]);
      if (!written ||
          !(std::fabs(static_cast<double>(*written) - value) <= 1.5e-3 * size + 1e-30)) {
        return false;
      }
    }
  }
  return k == got.size();
}

std::string_view lastLineOf(std::string_view text) {
  while (text.ends_with(kLineEnd)) {
    text.remove_suffix(kLineEnd.size());
  }
  const std::size_t lineFeed = text.rfind('\n');
  return text.substr(lineFeed == std::string_view::npos ? 0 : lineFeed + 1);
}

bool tableHasRows(const IarmTable& table) {
  for (const IarmRow& row : table.rows) {
    if (row.modulus != 0) {
      return true;
    }
  }
  return false;
}

// The records that end the file belong to a finished specimen of their name: the
// latest record of each row the mode uses, among the records of that name at the
// end of the file, gives the values of the last .DAT line (to the two decimals of
// the record and the four digits of the line). A new specimen entered under the
// name of the one just saved names IARM6.TMP before its first step is saved; until
// then, the last record is its namesake's last step and no unfinished save.
bool recordsEndAFinishedSpecimen(const std::vector<RecordStep>& records, int mode,
                                 std::string_view dat) {
  if (records.empty()) {
    return false;
  }
  const std::string& name = records.back().name;
  std::vector<std::string_view> fields = splitFields(lastLineOf(dat));
  if (fields.size() < 3 || fields[0] != name) {
    return false;
  }
  std::vector<const RecordStep*> rows(static_cast<std::size_t>(kIarmRows) + 1, nullptr);
  for (auto it = records.rbegin(); it != records.rend() && it->name == name; ++it) {
    const int r = rowOfLabel(it->label, mode);
    if (r != 0 && rows[static_cast<std::size_t>(r)] == nullptr) {
      rows[static_cast<std::size_t>(r)] = &*it;
    }
  }
  // The value of a component and what the rounding of the record leaves open.
  auto component = [&](int r, std::size_t c, double* value, double* slack) {
    const RecordStep* step = rows[static_cast<std::size_t>(r)];
    if (step == nullptr || !std::isfinite(step->exponent) || !std::isfinite(step->mean[c])) {
      return false;
    }
    const double scale = std::pow(10.0, static_cast<double>(step->exponent));
    *value = static_cast<double>(step->mean[c]) * scale;
    *slack = 0.0051 * scale;
    return true;
  };
  const bool pair = antiparallelMode(mode);
  const int lastRow = (mode == 1 || mode == 2) ? 11 : 5;
  std::size_t k = 3;
  for (int r = 1; r <= lastRow; r += 2) {
    for (std::size_t c = 0; c < 3; ++c, ++k) {
      double value = 0;
      double slack = 0;
      if (k >= fields.size() || !component(r, c, &value, &slack)) {
        return false;
      }
      if (pair) {
        double anti = 0;
        double antiSlack = 0;
        if (!component(r + 1, c, &anti, &antiSlack)) {
          return false;
        }
        value = (value - anti) / 2;
        slack = (slack + antiSlack) / 2;
      }
      std::optional<float> written = numberOf(fields[k]);
      if (!written || !(std::fabs(static_cast<double>(*written) - value) <=
                        slack + 1e-3 * std::fabs(value) + 1e-30)) {
        return false;
      }
    }
  }
  return k == fields.size();
}

// The name that keeps the bytes cut off a file of the set: NAME.BAD, or the
// first of NAME.B01 ... NAME.B99 not taken; empty when all are.
std::string keptNameFor(const DataFileSet& set) {
  const std::string stem =
      set.dataFilePath.substr(0, set.dataFilePath.size() - kDataFileExtension.size());
  std::string candidate = stem + ".BAD";
  for (int n = 1; n <= 99 && platform::fileExists(candidate); ++n) {
    candidate = stem + ".B" + (n < 10 ? "0" : "") + std::to_string(n);
  }
  return platform::fileExists(candidate) ? std::string() : candidate;
}

std::string fileNameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::size_t wholeTextLength(std::string_view txt, int recordCount) {
  const std::string blockEnd = std::string(kTextRule) + std::string(kLineEnd) +
                               std::string(kLineEnd) + std::string(kLineEnd);
  const std::size_t last = txt.rfind(blockEnd);
  const std::size_t whole = last == std::string_view::npos ? 0 : last + blockEnd.size();
  const std::string_view tail = txt.substr(whole);
  if (tail.empty()) {
    return txt.size();
  }
  // The block of the last record: its record was on the disk before it was begun.
  const bool blockOfLastRecord =
      tail.front() == kTextBlockMark &&
      blockStarts(txt.substr(0, whole)).size() + 1 == static_cast<std::size_t>(recordCount);
  const bool unfinished = blockOfLastRecord || tail.find('\0') != std::string_view::npos;
  return unfinished ? whole : txt.size();
}

std::size_t wholeIarmFileLength(std::string_view dat, bool* addLineEnd) {
  *addLineEnd = false;
  if (dat.empty() || dat.ends_with(kLineEnd)) {
    return dat.size();
  }
  const std::size_t lineFeed = dat.rfind('\n');
  const std::size_t start = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
  const std::string_view tail = dat.substr(start);
  const bool plain = std::all_of(tail.begin(), tail.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  // A whole line that lost no more than its line end: the name, the two fields
  // and 9 or 18 values, the last one in its full ten characters.
  const std::vector<std::string_view> fields = splitFields(tail);
  const bool wholeLine = plain && (fields.size() == 12 || fields.size() == 21) &&
                         fields.back().size() == 10 && numberOf(fields.back()).has_value();
  if (wholeLine) {
    *addLineEnd = true;
    return dat.size();
  }
  return start;
}

void removeStaleSetTemporaries(console::Console& con, const DataFileSet& set) {
  const std::string dir = platform::directoryOf(set.dataFilePath);
  const std::string stem =
      fileNameOf(set.dataFilePath.substr(0, set.dataFilePath.size() - kDataFileExtension.size()));
  std::vector<std::string> names;
  std::string err;
  if (!platform::listDirectory(dir, &names, &err)) {
    return;
  }
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (const std::string& name : names) {
    // STEM.EXT.XXXXXX with EXT one of the set's, BAD or Bnn.
    if (name.size() != stem.size() + 11 || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '.' || name[stem.size() + 4] != '.') {
      continue;
    }
    std::string ext = name.substr(stem.size() + 1, 3);
    for (char& c : ext) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const bool ours = ext == "VX3" || ext == "TXT" || ext == "DAT" || ext == "BAD" ||
                      (ext[0] == 'B' && std::isdigit(static_cast<unsigned char>(ext[1])) != 0 &&
                       std::isdigit(static_cast<unsigned char>(ext[2])) != 0);
    const std::string suffix = name.substr(stem.size() + 5);
    if (!ours || !std::all_of(suffix.begin(), suffix.end(), alnum)) {
      continue;
    }
    const std::string path = dir == "." ? name : dir + "/" + name;
    if (platform::fileExists(path) && !platform::removeFile(path, &err)) {
      console::printLine(con, "### " + err);
    }
  }
}

bool cutUnfinishedEnds(console::Console& con, const DataFileSet& set, bool tornRecord) {
  struct Cut {
    const std::string* path;
    std::size_t maxBytes;
    std::string what;
  };
  const Cut cuts[] = {
      {&set.dataFilePath, kDataFileMaxBytes, "an unfinished record"},
      {&set.textFilePath, kTextFileMaxBytes, "an unfinished text block"},
      {&set.iarmFilePath, kTextFileMaxBytes, "an unfinished line"},
  };
  bool said = false;
  bool ok = true;
  for (const Cut& cut : cuts) {
    if (!platform::fileExists(*cut.path)) {
      continue;
    }
    std::string bytes;
    std::string err;
    if (!platform::readWholeFile(*cut.path, cut.maxBytes, &bytes, &err)) {
      // Reported by the checks that read the file next.
      continue;
    }
    std::size_t whole = bytes.size();
    bool addLineEnd = false;
    if (cut.path == &set.dataFilePath) {
      const std::size_t records = static_cast<std::size_t>(set.recordCount) * kRecordSize;
      whole = tornRecord && records < bytes.size() ? records : bytes.size();
    } else if (cut.path == &set.textFilePath) {
      whole = wholeTextLength(bytes, set.recordCount);
    } else {
      whole = wholeIarmFileLength(bytes, &addLineEnd);
    }
    if (addLineEnd) {
      // The line is whole but for its end; without one the next line would be
      // glued to it.
      if (!platform::appendFileDurably(*cut.path, kLineEnd, &err)) {
        console::printLine(con, "### " + err);
        ok = false;
      }
      continue;
    }
    if (whole == bytes.size()) {
      continue;
    }
    if (!said) {
      console::printLine(con);
      said = true;
    }
    const std::string kept = keptNameFor(set);
    const std::string size = std::to_string(bytes.size() - whole);
    console::setColor(con, console::kColorStatus);
    const std::string name = fileNameOf(*cut.path);
    console::printLine(
        con, "*** " + name + " ends in " + cut.what + " (" + size + " bytes) left by a power cut:");
    console::setColor(con, console::kColorNormal);
    if (kept.empty() ||
        !platform::replaceFileAtomically(kept, std::string_view(bytes).substr(whole), &err)) {
      console::printLine(
          con, "### The bytes cannot be kept" + (kept.empty() ? std::string() : ": " + err));
      console::printLine(con, "*** " + name + " is left as it is");
      ok = false;
      continue;
    }
    if (!platform::truncateFileDurably(*cut.path, whole, &err)) {
      console::printLine(con, "### " + err);
      console::printLine(con, "*** " + name + " is left as it is");
      ok = false;
      continue;
    }
    console::printLine(con, "    the bytes are cut off and kept in " + fileNameOf(kept));
  }
  if (said) {
    console::beep(con);
    console::printText(con, "--> Press any key to continue ");
    console::waitKey(con);
    console::printLine(con);
  }
  return ok;
}

RepairPlan planRepair(const IarmTable& table, int magnetizingMode, std::string_view vx3,
                      std::string_view txt, std::string_view dat) {
  RepairPlan plan;
  const std::vector<RecordStep> records = recordsOf(vx3);
  const std::vector<std::size_t> blocks = blockStarts(txt);
  if (!records.empty()) {
    const RecordStep& last = records.back();
    const std::size_t r = records.size();
    const std::size_t b = blocks.size();
    if (ofTableSpecimen(table, magnetizingMode, last) && !inTable(table, magnetizingMode, last)) {
      // How many steps at the end did not reach IARM6.TMP: one, or (when the table
      // holds steps of the specimen) every step of it after the last one the table
      // holds, as a full disk leaves them when the table could not be written.
      std::size_t k = 1;
      if (tableHasRows(table)) {
        std::size_t n = 1;
        while (n < r && n < static_cast<std::size_t>(kIarmRows) &&
               ofTableSpecimen(table, magnetizingMode, records[r - n - 1]) &&
               !inTable(table, magnetizingMode, records[r - n - 1])) {
          ++n;
        }
        if (n < r && inTable(table, magnetizingMode, records[r - n - 1])) {
          k = n;
        }
      }
      const std::size_t first = r - k;
      // The blocks of the steps kept and of those taken out must be theirs.
      auto blocksMatch = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
          if (!blockBelongsTo(txt, blocks[i], records[i])) {
            return false;
          }
        }
        return true;
      };
      plan.stepName = last.name + " " + last.label;
      if (k > 1) {
        plan.stepName = records[first].name + " " + records[first].label + " to " + last.label;
      }
      plan.record = static_cast<int>(first) + 1;
      plan.records = static_cast<int>(k);
      // A table without rows names a specimen not yet begun: a whole step that
      // ends a finished namesake in .DAT is no unfinished save of it.
      const bool namesakeFinished =
          !tableHasRows(table) && recordsEndAFinishedSpecimen(records, magnetizingMode, dat);
      if (r == b + 1 && (b == 0 || blockBelongsTo(txt, blocks[b - 1], records[r - 2])) &&
          blocksMatch(first, b)) {
        // The records came, the text block of the last one did not.
        plan.dropLastRecord = true;
        if (first < b) {
          plan.dropLastBlock = true;
          plan.blockOffset = blocks[first];
        }
      } else if (r == b && blocksMatch(first, r) && !namesakeFinished) {
        // Records and blocks came, the rows of IARM6.TMP did not.
        plan.dropLastRecord = true;
        plan.dropLastBlock = true;
        plan.blockOffset = blocks[first];
      }
    }
  }
  plan.specimenInDat = table.iarmDataPresent == 1 && rowsOfModeFilled(table, magnetizingMode) &&
                       lastDatLineIs(table, magnetizingMode, dat);
  return plan;
}

void repairDataFileSet(console::Console& con, IarmTable& table, RunState& run, DataFileSet& set) {
  if (!set.isOpen) {
    return;
  }
  std::string vx3;
  std::string txt;
  std::string dat;
  std::string err;
  if (!platform::readWholeFile(set.dataFilePath, kDataFileMaxBytes, &vx3, &err) ||
      !platform::readWholeFile(set.textFilePath, kTextFileMaxBytes, &txt, &err) ||
      !platform::readWholeFile(set.iarmFilePath, kTextFileMaxBytes, &dat, &err)) {
    return;
  }
  const RepairPlan plan = planRepair(table, run.magnetizingMode, vx3, txt, dat);
  std::vector<std::string> said;
  if (plan.dropLastBlock) {
    if (!platform::truncateFileDurably(set.textFilePath, plan.blockOffset, &err)) {
      reportFileFailure(con, "Text file not repaired: " + err);
      return;
    }
  }
  if (plan.dropLastRecord) {
    const std::size_t keep = static_cast<std::size_t>(plan.record - 1) * kRecordSize;
    if (!platform::truncateFileDurably(set.dataFilePath, keep, &err)) {
      reportFileFailure(con, "Data file not repaired: " + err);
      return;
    }
    set.recordCount = plan.record - 1;
    if (plan.records > 1) {
      const std::string last = std::to_string(plan.record + plan.records - 1);
      said.push_back("*** The saves of steps " + plan.stepName + " did not reach IARM6.TMP:");
      said.push_back("    records " + std::to_string(plan.record) + " to " + last +
                     " and their text blocks are taken out again");
      said.push_back("--> Measure these directions again");
    } else {
      said.push_back("*** The save of step " + plan.stepName + " did not reach IARM6.TMP:");
      said.push_back(plan.dropLastBlock ? "    record " + std::to_string(plan.record) +
                                              " and its text block are taken out again"
                                        : "    record " + std::to_string(plan.record) +
                                              " (it has no text block) is taken out again");
      said.push_back("--> Measure this direction again");
    }
  }
  if (plan.specimenInDat) {
    said.push_back("*** Specimen " + table.specimenName + " is in " + set.iarmFileName +
                   " already:");
    said.push_back("    the IARM table starts empty");
    deleteIarmTable(con, table, run);
    table.iarmDataPresent = -1;
  }
  if (said.empty()) {
    return;
  }
  console::clearRows(con, 1);
  console::placeCursor(con, 2, 1);
  console::setColor(con, console::kColorStatus);
  for (const std::string& line : said) {
    console::printLine(con, line);
  }
  console::setColor(con, console::kColorNormal);
  console::beep(con);
  console::placeCursor(con, 23, 1);
  console::printText(con, "--> Press any key to continue ");
  console::waitKey(con);
  console::clearRows(con, 1);
}

void askForUnsavedSpecimen(console::Console& con, IarmTable& table, RunState& run,
                           const DataFileSet& set) {
  if (!set.isOpen || !run.allDirectionsDone || table.iarmDataPresent != 1) {
    return;
  }
  askToSaveIarmData(con, table, run, set,
                    "*** Every direction of " + table.specimenName +
                        " is measured; its IARM data are not saved yet");
  console::clearRows(con, 1);
}

}  // namespace orvik
