// The 82-byte record of the standard data file, read field by field for the fuzz
// targets, written here a second time on purpose: name (10), step label (8: mode
// letter A..D, direction 1..12 in two columns, blanks), three means "###.##",
// exponent and six angles "####", P1..P4 "###", precision "####", CR LF.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

struct RecordFields {
  bool valid = false;
  std::string name;  // without the blanks that pad it
  int mode = 0;
  int direction = 0;
  double means[3] = {0, 0, 0};
  int exponent = 0;
  int orientation[4] = {0, 0, 0, 0};
  double precision = 0;
};

// A number right-aligned in its field: blanks, an optional "-", digits, and when
// decimals > 0 a point and that many digits; decimals < 0 takes digits with at
// most one point anywhere.
inline bool fieldNumber(std::string_view field, int decimals, double* value) {
  std::size_t i = field.find_first_not_of(' ');
  if (i == std::string_view::npos) {
    return false;
  }
  std::string_view t = field.substr(i);
  std::size_t j = 0;
  if (t[0] == '-') {
    ++j;
  }
  int digits = 0;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
    ++j;
    ++digits;
  }
  if (decimals < 0) {
    if (j < t.size() && t[j] == '.') {
      ++j;
      while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
        ++j;
        ++digits;
      }
    }
    if (digits == 0) {
      return false;
    }
  } else if (decimals > 0) {
    if (j >= t.size() || t[j] != '.') {
      return false;
    }
    ++j;
    int after = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
      ++j;
      ++after;
    }
    if (after != decimals) {
      return false;
    }
  } else if (digits == 0) {
    return false;
  }
  if (j != t.size()) {
    return false;
  }
  *value = std::strtod(std::string(t).c_str(), nullptr);
  return true;
}

// Reads a record. exact: as orvik writes one (step label and decimals as above);
// otherwise as a data file may hold one from another program: any text without
// control characters in name and label, and every number field a number.
inline RecordFields readRecord(std::string_view r, bool exact) {
  RecordFields f;
  if (r.size() != 82 || r.substr(80) != "\r\n") {
    return f;
  }
  for (char c : r.substr(0, 18)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return f;
    }
  }
  std::string_view name = r.substr(0, 10);
  f.name = std::string(name.substr(0, name.find_last_not_of(' ') + 1));
  double v = 0;
  if (!exact) {
    const std::size_t widths[] = {6, 6, 6, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 4};
    std::size_t at = 18;
    for (std::size_t width : widths) {
      if (!fieldNumber(r.substr(at, width), -1, &v)) {
        return f;
      }
      at += width;
    }
    f.valid = true;
    return f;
  }
  const char letter = r[10];
  if (letter < 'A' || letter > 'D' || r.substr(13, 5) != "     ") {
    return f;
  }
  f.mode = letter - '@';
  if (!fieldNumber(r.substr(11, 2), 0, &v) || v < 1 || v > 12) {
    return f;
  }
  f.direction = static_cast<int>(v);
  for (int i = 0; i < 3; ++i) {
    if (!fieldNumber(r.substr(18 + 6 * static_cast<std::size_t>(i), 6), 2, &f.means[i])) {
      return f;
    }
  }
  for (int i = 0; i < 7; ++i) {
    if (!fieldNumber(r.substr(36 + 4 * static_cast<std::size_t>(i), 4), 0, &v)) {
      return f;
    }
    if (i == 0) {
      f.exponent = static_cast<int>(v);
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (!fieldNumber(r.substr(64 + 3 * static_cast<std::size_t>(i), 3), 0, &v)) {
      return f;
    }
    f.orientation[i] = static_cast<int>(v);
  }
  if (!fieldNumber(r.substr(76, 4), 0, &f.precision)) {
    return f;
  }
  f.valid = true;
  return f;
}

}  // namespace fuzz
