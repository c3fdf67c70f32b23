/*
 * Reads a samples table and sorts specimens into samples and sites, either by the names in the
 * table or by cutting characters off the specimen's name. readSamplesFile loads the text and
 * readSamplesText parses it into rows; groupByTable and groupByRule then walk the specimens in
 * order and hand each one they can place to a Builder, which remembers the groups already made.
 * Groups refer to specimens and samples by index, so those lists must keep their order while a
 * Grouping is in use. Specimens of the two remanence types never share a group.
 */
#include "iarmeval/groups.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_map>

namespace iarmeval {
namespace {

// A samples table of a large collection is a few megabytes; anything much
// larger is not one.
constexpr std::uintmax_t maxTableSize = 256ull * 1024 * 1024;
constexpr std::size_t namesInWarning = 20;

// A line with n tabs gives n + 1 cells, empty ones included, so that a cell keeps the position of
// its column name; an empty line gives one empty cell.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) {
      return cells;
    }
    start = tab + 1;
  }
}

// Tabs are left in place because they part the cells. A line of nothing but tabs is therefore not
// blank to readSamplesText: below the column names it counts as a row without a sample name.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \r");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(" \r");
  return text.substr(first, last - first + 1);
}

// Positions in the line of column names, counted from 0; -1 marks a column the table lacks.
struct Columns {
  int sample = -1, site = -1, azimuth = -1, dip = -1, bedDipDirection = -1, bedDip = -1,
      quality = -1;
};

// A missing column and a row that ends early both read as an empty cell, so optional columns need
// no test of their own.
std::string_view cellAt(const std::vector<std::string_view>& cells, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= cells.size()) {
    return {};
  }
  return trimmed(cells[static_cast<std::size_t>(column)]);
}

// An optional number in [low, high]: absent when the cell is empty.
bool readAngle(const std::vector<std::string_view>& cells, int column, const char* what, double low,
               double high, bool* present, double* value, std::string* err) {
  // A false return means a bad cell, not an empty one. A number out of range has already been
  // written to *value by then, so callers must go by the return and *present, not by the value.
  const std::string_view text = cellAt(cells, column);
  *present = false;
  if (text.empty()) {
    return true;
  }
  if (!readNumber(text, value)) {
    *err = std::string(what) + " \"" + std::string(text) + "\" is not a number";
    return false;
  }
  if (*value < low || *value > high) {
    *err = std::string(what) + " " + std::string(text) + " is out of range (" +
           std::to_string(static_cast<int>(low)) + " to " + std::to_string(static_cast<int>(high)) +
           ")";
    return false;
  }
  *present = true;
  return true;
}

// Puts specimens into samples and samples into sites, creating each group
// on first sight. The keys are views of names that outlive the builder (the
// specimens' and the table's), one map per remanence type.
struct Builder {
  Grouping grouping;
  // From name to index in grouping.samples, used when place gets a negative row. Element 1 holds
  // the samples with aarm set, element 0 the others.
  std::array<std::unordered_map<std::string_view, std::uint32_t>, 2> samples;
  std::array<std::unordered_map<std::string_view, std::uint32_t>, 2> sites;

  // The samples of a table by row and type (-1: not yet met), in place of
  // the map.
  std::vector<std::int32_t> rowGroups;

  // Both callers derive siteName from the sample alone, so later specimens of a sample bring the
  // same site as its first. The lookup at the end relies on this: the site was entered together
  // with the sample, and at() would throw for an unknown name.
  void place(std::uint32_t i, bool aarm, std::string_view sampleName, std::string_view siteName,
             std::int32_t row) {
    const std::size_t type = aarm ? 1 : 0;
    const auto next = static_cast<std::uint32_t>(grouping.samples.size());
    std::pair<std::unordered_map<std::string_view, std::uint32_t>::iterator, bool> found;
    std::uint32_t index = next;
    bool fresh = false;
    if (row >= 0) {
      // Each row has two slots, one per type: row 3 with aarm uses slot 2 * 3 + 1 = 7. A negative
      // slot takes the index that the push_back below will fill.
      std::int32_t& known = rowGroups[2 * static_cast<std::size_t>(row) + type];
      fresh = known < 0;
      if (fresh) {
        known = static_cast<std::int32_t>(next);
      }
      index = static_cast<std::uint32_t>(known);
    } else {
      // emplace stores next only for a new name and otherwise returns the entry already there, so
      // one lookup both finds and enters a sample.
      found = samples[type].emplace(sampleName, next);
      fresh = found.second;
      index = found.first->second;
    }
    if (fresh) {
      Group g;
      g.level = Level::Sample;
      g.name = std::string(sampleName);
      g.site = std::string(siteName);
      g.aarm = aarm;
      g.table = row;
      grouping.samples.push_back(std::move(g));
      if (!siteName.empty()) {
        // The index entered here is that of a site not yet in the list; the push_back below must
        // follow before any other site is added, or the two would disagree.
        auto [site, newSite] =
            sites[type].emplace(siteName, static_cast<std::uint32_t>(grouping.sites.size()));
        if (newSite) {
          Group s;
          s.level = Level::Site;
          s.name = std::string(siteName);
          s.site = s.name;
          s.aarm = aarm;
          grouping.sites.push_back(std::move(s));
        }
        // Done only for a fresh sample, so that a site lists it once however many specimens it
        // has.
        grouping.sites[site->second].samples.push_back(index);
      }
    }
    // Taken after the push_back above, which may move the groups in memory and would leave an
    // earlier reference dangling.
    Group& sample = grouping.samples[index];
    sample.specimens.push_back(i);
    grouping.sampleOf[i] = static_cast<std::int32_t>(index);
    if (!siteName.empty()) {
      grouping.sites[sites[type].at(siteName)].specimens.push_back(i);
    }
  }
};

// The name less its last count characters, or empty when not longer.
// The name less its last count characters (UTF-8: a character is one to four
// bytes, never cut in two).
std::string_view cutView(std::string_view name, int count) {
  // Steps back one byte, then over UTF-8 continuation bytes (10xxxxxx) to the start of the
  // character. "AB12c" less 1 gives "AB12". A name of exactly count characters ends at 0 and gives
  // an empty view, as a shorter one does. The view points into name, which must outlive it.
  std::size_t end = name.size();
  for (int k = 0; k < count; ++k) {
    if (end == 0) {
      return {};
    }
    --end;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
      --end;
    }
  }
  return name.substr(0, end);
}

}  // namespace

// The switch has no default, so a compiler can warn when a frame is added; a value outside the
// enum gets -1, the same as Specimen.
int tiltCorrectionCode(Frame frame) {
  switch (frame) {
  case Frame::Specimen:
    return -1;
  case Frame::Geographic:
    return 0;
  case Frame::TiltCorrected:
    return 100;
  }
  return -1;
}

const char* frameName(Frame frame) {
  switch (frame) {
  case Frame::Specimen:
    return "specimen";
  case Frame::Geographic:
    return "geographic";
  case Frame::TiltCorrected:
    return "tilt-corrected";
  }
  return "?";
}

// Parses into a local table and moves it out at the end, so a failure leaves *table as it was.
// Warnings added before the failure stay in the list.
bool readSamplesText(std::string_view text, const std::string& name, SampleTable* table,
                     std::string* err, std::vector<std::string>* warnings) {
  SampleTable result;
  result.file = name;
  Columns columns;
  // Keyed by views of the text, which outlives the map.
  std::unordered_map<std::string_view, std::size_t> seen;
  // The first line and the column names are not rows, so the newlines are enough for the rows even
  // when the last line lacks one, and push_back never reallocates. shrink_to_fit below asks for
  // the surplus back.
  result.rows.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  long number = 0;
  bool haveHeader = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    const std::string where = name + ":" + std::to_string(number) + ": ";
    if (number == 1) {
      // "tab\tsamples" (or "tab samples"): a MagIC table of samples.
      const std::string_view head = trimmed(line);
      // With a space and then a tab after "tab", the split falls on the space and trimmed keeps
      // the tab, which is why kind may also be "\tsamples".
      const std::size_t split = head.find_first_of(" \t");
      const std::string_view kind =
          split == std::string_view::npos ? std::string_view() : trimmed(head.substr(split + 1));
      if (head.substr(0, split) != "tab" || (kind != "samples" && kind != "\tsamples")) {
        *err = where + "not a MagIC samples table (the first line is not \"tab\tsamples\")";
        return false;
      }
      continue;
    }
    if (trimmed(line).empty()) {
      continue;
    }
    const std::vector<std::string_view> cells = splitTabs(line);
    if (!haveHeader) {
      haveHeader = true;
      for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::string_view column = trimmed(cells[c]);
        int* target = column == "sample"                ? &columns.sample
                      : column == "site"                ? &columns.site
                      : column == "azimuth"             ? &columns.azimuth
                      : column == "dip"                 ? &columns.dip
                      : column == "bed_dip_direction"   ? &columns.bedDipDirection
                      : column == "bed_dip"             ? &columns.bedDip
                      : column == "orientation_quality" ? &columns.quality
                                                        : nullptr;
        // When a column name is repeated, the first one counts.
        if (target != nullptr && *target < 0) {
          *target = static_cast<int>(c);
        }
      }
      if (columns.sample < 0) {
        *err = where + "no column \"sample\"";
        return false;
      }
      continue;
    }
    SampleRow row;
    row.line = number;
    row.sample = std::string(cellAt(cells, columns.sample));
    row.site = std::string(cellAt(cells, columns.site));
    if (row.sample.empty()) {
      warnings->push_back(where + "warning: a row without a sample name, skipped");
      continue;
    }
    bool hasAzimuth = false;
    bool hasDip = false;
    bool hasDirection = false;
    bool hasBedDip = false;
    SampleOrientation& o = row.orientation;
    std::string problem;
    // The angles are read before the test for a repeated name, so a bad number stops the reading
    // even in a row that would have been ignored.
    if (!readAngle(cells, columns.azimuth, "azimuth", 0, 360, &hasAzimuth, &o.azimuth, &problem) ||
        !readAngle(cells, columns.dip, "dip", -180, 180, &hasDip, &o.dip, &problem) ||
        !readAngle(cells, columns.bedDipDirection, "bed_dip_direction", 0, 360, &hasDirection,
                   &o.bedDipDirection, &problem) ||
        !readAngle(cells, columns.bedDip, "bed_dip", -90, 90, &hasBedDip, &o.bedDip, &problem)) {
      *err = where + problem;
      return false;
    }
    const bool bad = cellAt(cells, columns.quality) == "b";
    // Exactly "b" rules the orientation out; other texts and an empty cell do not. Bedding needs
    // an oriented sample: a row with both bed columns but no dip gets neither flag, though its
    // angles may be filled in, so users must test the flags first.
    o.oriented = hasAzimuth && hasDip && !bad;
    o.bedding = o.oriented && hasDirection && hasBedDip;
    if (hasAzimuth != hasDip) {
      warnings->push_back(where + "warning: sample " + row.sample +
                          " has only one of azimuth and dip: not oriented");
    }
    // The key is a view of the text and not of row.sample, because the row is moved into the list
    // below and a view of its string could then dangle. The stored number is the index of the
    // first row, from which the warning takes its line.
    const auto [at, fresh] = seen.emplace(cellAt(cells, columns.sample), result.rows.size());
    if (!fresh) {
      warnings->push_back(where + "warning: sample " + row.sample + " again (first in line " +
                          std::to_string(result.rows[at->second].line) + "), this row ignored");
      continue;
    }
    result.rows.push_back(std::move(row));
  }
  result.rows.shrink_to_fit();
  if (!haveHeader) {
    *err = name + ": no column names (an empty table)";
    return false;
  }
  *table = std::move(result);
  return true;
}

bool readSamplesFile(const std::string& path, SampleTable* table, std::string* err,
                     std::vector<std::string>* warnings) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    *err = path + ": no such file (or not a regular file)";
    return false;
  }
  // Checked before the text is allocated, so that a huge file does not claim the memory first.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > maxTableSize) {
    *err = path + ": too large for a samples table";
    return false;
  }
  // Binary mode keeps the bytes read equal to the file size on platforms that translate line ends.
  // A failed open and a file that ends early both leave the stream false, so the one test after
  // the read covers them.
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (!in) {
    *err = path + ": cannot read the file";
    return false;
  }
  return readSamplesText(text, path, table, err, warnings);
}

bool readNamingRule(std::string_view text, NamingRule* rule) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    return false;
  }
  // Digits alone are accepted, without sign or space, and two at most, which keeps the value
  // within 99 and free of overflow. A second comma in the text lands in the last part and is
  // refused there.
  const auto whole = [](std::string_view t, int* value) {
    if (t.empty() || t.size() > 2) {
      return false;
    }
    int v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') {
        return false;
      }
      v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
  };
  NamingRule r;
  if (!whole(text.substr(0, comma), &r.sampleCut) || !whole(text.substr(comma + 1), &r.siteCut)) {
    return false;
  }
  *rule = r;
  return true;
}

Grouping groupByTable(const SpecimenList& specimens, const SampleTable& table) {
  Builder b;
  b.rowGroups.assign(2 * table.rows.size(), -1);
  // Sized before the first place, which writes by specimen index; a specimen that finds no sample
  // keeps -1.
  b.grouping.sampleOf.assign(specimens.size(), -1);
  // The sample names sorted, for a binary search: a third of a hash map's
  // memory for a table of 10^5 rows.
  std::vector<std::pair<std::string_view, std::int32_t>> rows;
  rows.reserve(table.rows.size());
  std::size_t longest = 0;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    rows.emplace_back(table.rows[r].sample, static_cast<std::int32_t>(r));
    longest = std::max(longest, table.rows[r].sample.size());
  }
  // Pairs sort by name and then by row, so for a name held twice the search would find the earlier
  // row. The views point into table.rows, which stays unchanged here.
  std::sort(rows.begin(), rows.end());
  const auto rowOf = [&](std::string_view sample) {
    const auto at = std::lower_bound(rows.begin(), rows.end(), sample,
                                     [](const std::pair<std::string_view, std::int32_t>& e,
                                        std::string_view s) { return e.first < s; });
    return at != rows.end() && at->first == sample ? at->second : -1;
  };
  for (std::size_t i = 0; i < specimens.size(); ++i) {
    const std::string_view name = specimens[i].name;
    std::int32_t row = -1;
    // Tries the longest beginning of the name first, so the most specific sample wins: with
    // samples "AB1" and "AB12", specimen "AB12a" starts at length 4 and takes "AB12", while
    // "AB13a" fails at "AB13" and takes "AB1". Starting at longest skips lengths no sample has.
    for (std::size_t length = std::min(name.size(), longest); length > 0 && row < 0; --length) {
      row = rowOf(name.substr(0, length));
    }
    const auto index = static_cast<std::uint32_t>(i);
    if (row < 0) {
      b.grouping.unplaced.push_back(index);
      continue;
    }
    const SampleRow& sample = table.rows[static_cast<std::size_t>(row)];
    b.place(index, specimens[i].aarm, sample.sample, sample.site, row);
  }
  // A member of a local is not moved by a plain return, so without std::move the whole grouping
  // would be copied.
  return std::move(b.grouping);
}

Grouping groupByRule(const SpecimenList& specimens, const NamingRule& rule) {
  Builder b;
  b.grouping.sampleOf.assign(specimens.size(), -1);
  for (std::size_t i = 0; i < specimens.size(); ++i) {
    // With the rule 1,2 the specimen "AB123a" belongs to sample "AB123" and site "AB1". A name
    // with no more characters than sampleCut leaves nothing and is unplaced.
    const std::string_view sample = cutView(specimens[i].name, rule.sampleCut);
    const auto index = static_cast<std::uint32_t>(i);
    if (sample.empty()) {
      b.grouping.unplaced.push_back(index);
      continue;
    }
    // The site is cut from the sample's name, not the specimen's. If nothing is left, the sample
    // stands without a site. Row -1 makes place look samples up by name and marks the group as
    // having no table row.
    b.place(index, specimens[i].aarm, sample, cutView(sample, rule.siteCut), -1);
  }
  return std::move(b.grouping);
}

std::string unplacedWarning(const SpecimenList& specimens,
                            const std::vector<std::uint32_t>& unplaced) {
  const std::size_t n = unplaced.size();
  std::string text = std::to_string(n) + (n == 1 ? " specimen belongs" : " specimens belong") +
                     " to no sample (kept with their own results):";
  for (std::size_t k = 0; k < n && k < namesInWarning; ++k) {
    text += (k == 0 ? " " : ", ") + specimens[unplaced[k]].name;
  }
  // For 23 specimens the text gives 20 names and then "and 3 more"; for exactly 20 it ends with
  // the last name.
  if (n > namesInWarning) {
    text += " and " + std::to_string(n - namesInWarning) + " more";
  }
  return text;
}

}  // namespace iarmeval
