// The numbers of the suite's text files as their writers make them: an optional
// sign, digits with an optional point (one digit at least), an optional exponent
// E or D with an optional sign and digits, and a leading "%" where a value
// overflowed its picture. The fuzz targets hold the readers against this, written
// here a second time on purpose, so that a reader that takes "1.2.3", "12abc",
// "nan", "inf" or "0x10" as a number is caught.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

inline bool isDigitChar(char c) {
  return c >= '0' && c <= '9';
}

// The number inside the text an item reader consumed: blanks and line ends before
// it, blanks and one comma after it, and the overflow mark left off.
inline std::string_view numberToken(std::string_view consumed) {
  std::size_t begin = 0;
  while (begin < consumed.size() &&
         (consumed[begin] == ' ' || consumed[begin] == '\r' || consumed[begin] == '\n')) {
    ++begin;
  }
  std::size_t end = consumed.size();
  if (end > begin && consumed[end - 1] == ',') {
    --end;
  }
  while (end > begin && consumed[end - 1] == ' ') {
    --end;
  }
  std::string_view token = consumed.substr(begin, end - begin);
  if (!token.empty() && token[0] == '%') {
    token.remove_prefix(1);
  }
  return token;
}

inline bool isWrittenNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    ++i;
  }
  int digits = 0;
  for (; i < s.size() && isDigitChar(s[i]); ++i) {
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && isDigitChar(s[i]); ++i) {
      ++digits;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
    }
    int exponentDigits = 0;
    for (; i < s.size() && isDigitChar(s[i]); ++i) {
      ++exponentDigits;
    }
    if (exponentDigits == 0) {
      return false;
    }
  }
  return i == s.size();
}

// The value of a written number in double precision (strtod in the C locale).
inline double doubleOfNumber(std::string_view s) {
  std::string text(s);
  for (char& c : text) {
    if (c == 'D' || c == 'd') {
      c = 'E';
    }
  }
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace fuzz
