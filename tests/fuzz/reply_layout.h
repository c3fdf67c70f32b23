// The layout of the instrument's measurement reply, written here a second time for
// the fuzz targets of the programs that read it: from the first "*", a blank, a
// value field (a sign and four digits), a blank, a value field, a blank, the range
// letter and the range digit 0..6. A reading is its counts times 10^(digit - 6).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

struct ReplyFields {
  bool valid = false;
  int firstCounts = 0;
  int secondCounts = 0;
  int rangeDigit = 0;
};

inline bool countsField(std::string_view field, int* counts) {
  if (field.size() != 5 || (field[0] != '+' && field[0] != '-')) {
    return false;
  }
  int n = 0;
  for (char c : field.substr(1)) {
    if (c < '0' || c > '9') {
      return false;
    }
    n = n * 10 + (c - '0');
  }
  *counts = field[0] == '-' ? -n : n;
  return true;
}

inline ReplyFields replyFields(std::string_view reply) {
  ReplyFields f;
  const std::size_t star = reply.find('*');
  if (star == std::string_view::npos || reply.size() < star + 16) {
    return f;
  }
  const std::string_view r = reply.substr(star);
  const char letter = r[14];
  const char digit = r[15];
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (r[1] != ' ' || r[7] != ' ' || r[13] != ' ' || !isLetter || digit < '0' || digit > '6') {
    return f;
  }
  if (!countsField(r.substr(2, 5), &f.firstCounts) ||
      !countsField(r.substr(8, 5), &f.secondCounts)) {
    return f;
  }
  f.rangeDigit = digit - '0';
  f.valid = true;
  return f;
}

// counts / 10^(6 - digit), divided by the exact power so that 184 on range 4 is the
// float nearest 1.84.
inline float readingOf(int counts, int rangeDigit) {
  float divisor = 1;
  for (int k = rangeDigit; k < 6; ++k) {
    divisor *= 10;
  }
  return static_cast<float>(counts) / divisor;
}

// -9999..9999 from two bytes.
inline int countsOf(std::uint8_t high, std::uint8_t low) {
  const int n = (high << 8 | low) % 19999;
  return n - 9999;
}

inline std::string signedField(int counts) {
  std::string digits = std::to_string(counts < 0 ? -counts : counts);
  digits.insert(0, 4 - digits.size(), '0');
  return (counts < 0 ? "-" : "+") + digits;
}

// A reply as the instrument sends it, without its carriage return.
inline std::string instrumentReply(int first, int second, int range, bool lastOfSeries) {
  std::string reply = "GR";
  reply += static_cast<char>('0' + range);
  reply += "M* " + signedField(first) + " " + signedField(second) + " A";
  reply += static_cast<char>('0' + range);
  reply += lastOfSeries ? "| 0.1%" : "  0.1%";
  return reply;
}

}  // namespace fuzz
