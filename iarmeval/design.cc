/*
 * Supplies the unit field vectors of the magnetizing directions, either built in or read from a
 * design file. readDesignFile checks and loads a small file and hands its text to readDesignText,
 * which turns each line of two angles into a vector through unitVector. The number of vectors then
 * decides which designs are replaced, and each new design must pass determinesTensor. All changes
 * are made on a copy of the caller's DesignSet, which is assigned back only after the last check.
 */
#include "iarmeval/design.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "iarmeval/tensor.h"

namespace iarmeval {
namespace {

// A design file is a few lines; anything much larger is not one.
constexpr std::size_t maxDesignFileSize = 64 * 1024;
// Radians per degree; std::cos and std::sin take radians.
constexpr double degree = 3.14159265358979323846 / 180.0;

// Carriage return is trimmed too, so a file with CR LF line ends reads the same as one with LF
// alone.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The two numbers of a direction line, separated by blanks or one comma.
bool readDirection(std::string_view text, double* declination, double* inclination) {
  // A comma takes precedence over blanks, so "10 , 20" splits at the comma. In "10   20" the split
  // is at the first blank, and readNumber skips the others. A third number stays in the second
  // part and makes it fail.
  std::size_t split = text.find(',');
  if (split == std::string_view::npos) {
    split = text.find_first_of(" \t");
  }
  if (split == std::string_view::npos) {
    return false;
  }
  return readNumber(text.substr(0, split), declination) &&
         readNumber(text.substr(split + 1), inclination);
}

}  // namespace

// Declination turns from x toward y and inclination tilts toward z: (0, 0) gives +x, (90, 0) gives
// +y and (0, 90) gives +z, up to rounding.
Vec3 unitVector(double declination, double inclination) {
  const double d = declination * degree;
  const double i = inclination * degree;
  return {std::cos(i) * std::cos(d), std::cos(i) * std::sin(d), std::sin(i)};
}

// Any count other than 3 gives the six-direction design. The diagonal fields use h = sqrt(0.5),
// because h*h + h*h = 1 keeps them unit vectors.
Design builtInDesign(int directions) {
  Design design;
  const double h = std::sqrt(0.5);
  if (directions == 3) {
    design.label = "built-in, 3 directions +x +y +z";
    design.directions = 3;
    design.field[0] = {1, 0, 0};
    design.field[1] = {0, 1, 0};
    design.field[2] = {0, 0, 1};
  } else {
    design.label = "built-in, 6 directions +x +y +z x+y y+z z+x";
    design.directions = 6;
    design.field[0] = {1, 0, 0};
    design.field[1] = {0, 1, 0};
    design.field[2] = {0, 0, 1};
    design.field[3] = {h, h, 0};
    design.field[4] = {0, h, h};
    design.field[5] = {h, 0, h};
  }
  return design;
}

bool readDesignText(std::string_view text, const std::string& name, DesignSet* set,
                    std::string* err) {
  std::vector<Vec3> fields;
  std::size_t from = 0;
  long number = 0;
  // The comparison is <= so that the last line is also handled when no line feed ends it. After
  // that line from is text.size() + 1, which ends the loop; empty text is one blank line and fails
  // later for having 0 directions.
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view raw = text.substr(from, end - from);
    from = end + 1;
    ++number;
    const std::string_view line = trimmed(raw);
    // Blank and comment lines are skipped but still counted, so that messages give the line number
    // an editor shows. Comments are skipped before the control character check and may hold
    // anything.
    if (line.empty() || line.front() == '#') {
      continue;
    }
    for (char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
        *err = name + ":" + std::to_string(number) + ": a control character in the line";
        return false;
      }
    }
    double declination = 0;
    double inclination = 0;
    if (!readDirection(line, &declination, &inclination)) {
      *err = name + ":" + std::to_string(number) +
             ": wanted a declination and an inclination in degrees";
      return false;
    }
    // 360 is refused because it is the same direction as 0, while both poles, -90 and 90, are
    // allowed.
    if (declination < 0 || declination >= 360 || inclination < -90 || inclination > 90) {
      *err = name + ":" + std::to_string(number) +
             ": declination 0 to below 360 and inclination -90 to 90 degrees";
      return false;
    }
    if (fields.size() == 9) {
      *err = name + ":" + std::to_string(number) + ": more than 9 directions";
      return false;
    }
    fields.push_back(unitVector(declination, inclination));
  }
  if (fields.size() != 3 && fields.size() != 6 && fields.size() != 9) {
    *err = name + ": " + std::to_string(fields.size()) +
           " directions; wanted 3, 6, or 3 followed by 6";
    return false;
  }
  // Starting from a copy keeps the design that the file does not give, and leaves the caller's set
  // untouched if a later check fails.
  DesignSet read = *set;
  std::size_t next = 0;
  // next runs on through both blocks: with 9 vectors, 0 to 2 become the three-direction design and
  // 3 to 8 the six-direction one. With 3 or 6 vectors only one block runs, starting at 0.
  if (fields.size() != 6) {
    read.three.label = name + ", 3 directions";
    read.three.directions = 3;
    for (std::size_t k = 0; k < 3; ++k) {
      read.three.field[k] = fields[next++];
    }
    if (!determinesTensor(read.three)) {
      *err = name + ": the 3 directions do not determine the tensor (two of them nearly parallel)";
      return false;
    }
  }
  if (fields.size() != 3) {
    read.six.label = name + ", 6 directions";
    read.six.directions = 6;
    for (std::size_t k = 0; k < 6; ++k) {
      read.six.field[k] = fields[next++];
    }
    if (!determinesTensor(read.six)) {
      *err = name + ": the 6 directions do not determine the tensor";
      return false;
    }
  }
  *set = read;
  return true;
}

bool readDesignFile(const std::string& path, DesignSet* set, std::string* err) {
  std::error_code ec;
  // Refuses directories and devices before opening. The error_code overloads report a failed
  // lookup as false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    *err = path + (std::filesystem::exists(path, ec) ? ": not a regular file" : ": no such file") +
           " (design file)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": cannot open the design file";
    return false;
  }
  // The buffer is one byte larger than the limit, so a full read proves the file too large without
  // reading the rest. A shorter file sets the fail bit, which is normal here, hence the test of
  // bad() alone.
  std::string text(maxDesignFileSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    *err = path + ": cannot read the design file";
    return false;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > maxDesignFileSize) {
    *err = path + ": too large for a design file";
    return false;
  }
  return readDesignText(text, path, set, err);
}

}  // namespace iarmeval
