// A MagIC table (data model 3.0) checked against the model's own rules, as
// tests/iarmeval/magic/model.tsv holds them (made by make_fixture.py from the
// data model's JSON files): the table line, every column known to the table,
// the columns the model requires, every cell of its type, within its min() and
// max(), in its controlled vocabulary, and every method code one the model
// knows. Each problem comes back as one line naming the row and the column.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/iarmeval/utf8_check.h"

namespace magic_check {

// What the model says of one column, filled by loadModel from a "column" line and read by
// checkCell and checkTable. The type decides how a cell is parsed, the group feeds
// requiredIfGroup.
struct Column {
  std::string type;  // String, Number, Integer, List, Matrix, Dictionary, ...
  std::string group;
  // Kept as the raw text of the model, such as min(-3) or required(), and taken apart by
  // argumentOf at each use. Empty when the model line ends after the group.
  std::vector<std::string> validations;
};

struct Model {
  // Table name, then column name. The ordered maps make the problems about required columns come
  // out in the same order on each run.
  std::map<std::string, std::map<std::string, Column>> tables;
  std::map<std::string, std::set<std::string>> vocabularies;  // words in lower case
  // Kept in the case of the model file, so a method code must match exactly, unlike a vocabulary
  // word.
  std::set<std::string> methods;
  std::vector<std::string> sources;
};

// Splits at each separator and keeps empty parts, so that the count of cells can be compared with
// the count of columns. An empty text gives no parts at all, not one empty part.
inline std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) {
    parts.push_back(part);
  }
  // getline yields nothing after a last separator, so the empty last part is added by hand: "a\t"
  // gives "a" and "". Without it a row whose last cell is empty would come out one cell short.
  if (!text.empty() && text.back() == by) {
    parts.emplace_back();
  }
  return parts;
}

// Folds ASCII letters only, whatever the locale, and leaves the bytes of UTF-8 sequences as they
// are. Both sides of a vocabulary comparison pass through here.
inline std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// Reads the model line by line, the first field telling the kind of record. Lines of another kind
// or field count are skipped. A file that cannot be opened gives an empty model, against which
// checkTable finds no table.
inline Model loadModel() {
  Model model;
  // Located from the path of this header as compiled, so the working directory does not matter
  // when that path is absolute.
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / "magic" / "model.tsv";
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() >= 5 && f[0] == "column") {
      Column& c = model.tables[f[1]][f[2]];
      // Assigned, not appended: a later line for the same table and column replaces the earlier
      // one.
      c.type = f[3];
      c.group = f[4];
      c.validations.assign(f.begin() + 5, f.end());
    } else if (f.size() == 3 && f[0] == "vocabulary") {
      model.vocabularies[f[1]].insert(lower(f[2]));
    } else if (f.size() == 2 && f[0] == "method") {
      model.methods.insert(f[1]);
    } else if (f.size() >= 2 && f[0] == "source") {
      model.sources.push_back(f[1]);
    }
  }
  return model;
}

// The argument of a validation such as min(-3) or cv("anisotropy_type").
inline bool argumentOf(const std::string& validation, const std::string& name, std::string* arg) {
  // An empty validation fails the prefix test first, so back() is not reached on an empty string.
  if (validation.rfind(name + "(", 0) != 0 || validation.back() != ')') {
    return false;
  }
  *arg = validation.substr(name.size() + 1, validation.size() - name.size() - 2);
  // Strips only the outermost quotes. A list such as "a","b" becomes a","b, and the caller has to
  // remove the quotes that remain.
  if (arg->size() >= 2 && arg->front() == '"' && arg->back() == '"') {
    *arg = arg->substr(1, arg->size() - 2);
  }
  return true;
}

// True only when the whole text is one finite decimal number. *value may be overwritten even when
// the answer is false, so callers use it only after true.
inline bool isNumber(const std::string& text, double* value) {
  // strtod skips leading blanks, so " 5" would pass without this test.
  if (text.empty() || text.find_first_of(" \t") != std::string::npos) {
    return false;
  }
  // strtod sets errno on a range error but does not clear it on success, so an old error has to be
  // wiped before the call.
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // The end pointer rejects trailing text such as "6a", and errno a value out of range. The letter
  // test rejects hexadecimal: strtod reads "0x10" as 16.
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(*value) &&
         text.find_first_of("nNiIxX") == std::string::npos;
}

using utf8_check::validUtf8;

// An aniso_v cell: tau:dec:inc, and when an ellipse follows, its type and six
// numbers (eta dec, inc, semi-angle, zeta dec, inc, semi-angle).
inline std::string anisoVProblem(const std::string& cell) {
  // Returns the first problem found, or an empty string for a good cell. Counted from 0, part 3 is
  // the ellipse type, 1, 4 and 7 are declinations, 2, 5 and 8 inclinations, 6 and 9 semi-angles.
  const std::vector<std::string> parts = split(cell, ':');
  if (parts.size() != 3 && parts.size() != 10) {
    return "wants 3 or 10 ':'-parts, has " + std::to_string(parts.size());
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    double value = 0;
    if (k == 3) {
      if (parts[k].empty()) {
        return "no ellipse type";
      }
      continue;
    }
    if (!isNumber(parts[k], &value)) {
      return "part " + std::to_string(k + 1) + " \"" + parts[k] + "\" is no number";
    }
    if ((k == 1 || k == 4 || k == 7) && !(value >= 0 && value <= 360)) {
      return "a declination out of 0..360";
    }
    if ((k == 2 || k == 5 || k == 8) && !(value >= -90 && value <= 90)) {
      return "an inclination out of -90..90";
    }
    if ((k == 6 || k == 9) && !(value >= 0 && value <= 90)) {
      return "a semi-angle out of 0..90";
    }
  }
  return {};
}

// Problems of one cell of column c.
inline void checkCell(const Model& model, const Column& c, const std::string& name,
                      const std::string& cell, const std::string& where,
                      std::vector<std::string>* problems) {
  // Prefixes each message with the row, the column and the cell, so a problem can be found from
  // its line alone.
  const auto problem = [&](const std::string& what) {
    problems->push_back(where + " " + name + " \"" + cell + "\": " + what);
  };
  // A cell that is not valid text gets this one problem and no others, since the later messages
  // would only repeat it.
  if (!validUtf8(cell)) {
    problem("not UTF-8");
    return;
  }
  for (char ch : cell) {
    if (static_cast<unsigned char>(ch) < 0x20) {
      problem("holds a control character");
      return;
    }
  }
  // An empty cell breaks no rule of type or range. Whether it may be empty is decided by
  // checkTable, which knows the required columns.
  if (cell.empty()) {
    return;
  }
  double value = 0;
  // The parsed value is kept for the min and max tests below, so a cell that does not parse must
  // leave here.
  if ((c.type == "Number" || c.type == "Integer") && !isNumber(cell, &value)) {
    problem("not a number");
    return;
  }
  if (c.type == "Integer" && std::trunc(value) != value) {
    problem("not a whole number");
  }
  // Each validation matches at most one branch. Those that concern the whole table, such as
  // required(), match none and pass through.
  for (const std::string& v : c.validations) {
    std::string arg;
    // The bounds themselves are allowed: with min(-3) a cell of -3 passes and -4 is reported.
    if (argumentOf(v, "min", &arg) && value < std::strtod(arg.c_str(), nullptr)) {
      problem("below " + v);
    } else if (argumentOf(v, "max", &arg) && value > std::strtod(arg.c_str(), nullptr)) {
      problem("above " + v);
    } else if (argumentOf(v, "cv", &arg)) {
      const auto words = model.vocabularies.find(arg);
      // A List cell holds several words joined by ':', each looked up by itself. In other types a
      // ':' is part of the word.
      const std::vector<std::string> items =
          c.type == "List" ? split(cell, ':') : std::vector<std::string>{cell};
      for (const std::string& item : items) {
        // A vocabulary that the model does not hold counts as a problem for each item, so a gap in
        // the model does not let words through.
        if (words == model.vocabularies.end() || words->second.count(lower(item)) == 0) {
          problem("\"" + item + "\" is not in the vocabulary " + arg);
        }
      }
    } else if (argumentOf(v, "type", &arg) && arg == "method_codes") {
      for (const std::string& code : split(cell, ':')) {
        if (model.methods.count(code) == 0) {
          problem("unknown method code \"" + code + "\"");
        }
      }
    } else if (argumentOf(v, "type", &arg) && arg == "aniso_v") {
      const std::string why = anisoVProblem(cell);
      if (!why.empty()) {
        problem(why);
      }
    }
  }
  if (name == "aniso_s") {
    // The six elements of the tensor stand in one cell, so their count and form are tested here by
    // column name. The value serves only as scratch space, its range tests being done.
    const std::vector<std::string> parts = split(cell, ':');
    bool numbers = parts.size() == 6;
    for (const std::string& p : parts) {
      numbers = numbers && isNumber(p, &value);
    }
    if (!numbers) {
      problem("wants six numbers");
    }
  }
}

// Every problem of the table text. Required columns must be there, and hold a
// value in every row unless they are named in mayBeEmpty (what the program
// cannot know, such as a site's latitude).
inline std::vector<std::string> checkTable(const Model& model, const std::string& text,
                                           const std::set<std::string>& mayBeEmpty = {}) {
  std::vector<std::string> problems;
  if (!validUtf8(text)) {
    problems.push_back("the table is not UTF-8");
  }
  std::vector<std::string> lines = split(text, '\n');
  // The newline that ends the last row makes split add an empty line. Only that one is dropped: a
  // further blank line is still checked as a row.
  if (!lines.empty() && lines.back().empty()) {
    lines.pop_back();
  }
  if (lines.size() < 2) {
    problems.push_back("no table line and column names");
    return problems;
  }
  const std::vector<std::string> first = split(lines[0], '\t');
  const auto table =
      first.size() == 2 && first[0] == "tab" ? model.tables.find(first[1]) : model.tables.end();
  // Without a table there are no columns to check against, so the check ends here. Later faults in
  // the header or rows are not reported.
  if (table == model.tables.end()) {
    problems.push_back("first line \"" + lines[0] + "\" names no table of the model");
    return problems;
  }
  const std::vector<std::string> header = split(lines[1], '\t');
  // Holds the header names, known or not, for the tests of missing columns. The groups come only
  // from columns that the model knows.
  std::set<std::string> seen;
  std::set<std::string> groups;
  for (const std::string& name : header) {
    const auto column = table->second.find(name);
    if (column == table->second.end()) {
      problems.push_back("column " + name + " is not in the " + first[1] + " table");
    } else {
      groups.insert(column->second.group);
    }
    if (!seen.insert(name).second) {
      problems.push_back("column " + name + " twice");
    }
  }
  std::set<std::string> required;
  for (const auto& [name, column] : table->second) {
    for (const std::string& v : column.validations) {
      std::string arg;
      // The groups must be complete before this test, so the header loop runs first. One column of
      // a group in the header makes that group's requiredIfGroup columns required.
      if (v == "required()" || (argumentOf(v, "requiredIfGroup", &arg) && groups.count(arg) > 0)) {
        required.insert(name);
      }
      // requiredUnless("a","b"): there unless every column named is.
      if (argumentOf(v, "requiredUnless", &arg) && seen.count(name) == 0) {
        for (std::string other : split(arg, ',')) {
          // Removes the quotes argumentOf left inside the list: a","b is split into a" and "b,
          // which become a and b.
          other.erase(std::remove(other.begin(), other.end(), '"'), other.end());
          if (seen.count(other) == 0) {
            problems.push_back("column " + name + " is required unless " + arg + " are there");
            break;
          }
        }
      }
    }
  }
  for (const std::string& name : required) {
    if (seen.count(name) == 0) {
      problems.push_back("required column " + name + " is missing");
    }
  }
  for (std::size_t r = 2; r < lines.size(); ++r) {
    const std::vector<std::string> cells = split(lines[r], '\t');
    // Rows are numbered from 1 after the two heading lines, so lines[2] is row 1.
    const std::string where = "row " + std::to_string(r - 1);
    if (cells.size() != header.size()) {
      problems.push_back(where + " has " + std::to_string(cells.size()) + " cells for " +
                         std::to_string(header.size()) + " columns");
      // With a wrong count the cells no longer line up with the header, and checking them would
      // report problems under the wrong columns.
      continue;
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const auto column = table->second.find(header[k]);
      // Reported once with the header, so it is not repeated for each row.
      if (column == table->second.end()) {
        continue;
      }
      if (cells[k].empty() && required.count(header[k]) > 0 && mayBeEmpty.count(header[k]) == 0) {
        problems.push_back(where + " " + header[k] + ": required, but empty");
      }
      checkCell(model, column->second, header[k], cells[k], where, &problems);
    }
  }
  return problems;
}

}  // namespace magic_check
