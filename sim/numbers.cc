/*
 * Reads finite decimal numbers from text; parseNumbers cuts a list at commas and blanks and gives
 * each piece to parseNumber.
 */
#include "sim/numbers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace sim {

bool parseNumber(std::string_view text, double* value) {
  // std::from_chars takes a minus sign but no plus, so a leading plus is removed first.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return false;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // "nan" and "inf" are no measure of anything here.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return false;
  }
  *value = v;
  return true;
}

// A run of separators counts as one, so "1,,2" holds two numbers. On failure *values may hold the
// items read before the bad one.
bool parseNumbers(std::string_view text, std::size_t wanted, std::vector<double>* values) {
  values->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ' ')) {
      ++i;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] != ',' && text[j] != ' ') {
      ++j;
    }
    if (j > i) {
      double v = 0;
      if (!parseNumber(text.substr(i, j - i), &v)) {
        return false;
      }
      values->push_back(v);
    }
    i = j;
  }
  return !values->empty() && (wanted == 0 || values->size() == wanted);
}

}  // namespace sim
