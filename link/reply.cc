#include "link/reply.h"

#include <charconv>
#include <cstddef>

namespace ilink {

namespace {

// Offsets from the "*" of a measurement reply.
constexpr std::size_t kFirstValueOffset = 2;
constexpr std::size_t kSecondValueOffset = 8;
constexpr std::size_t kValueWidth = 5;
constexpr std::size_t kRangeDigitOffset = 15;

// 10^(6 - rangeDigit): dividing by an exact power of ten keeps 184 / 100 the
// nearest float to 1.84, which multiplying by 0.01f would not always be.
constexpr float kRangeDivisor[] = {1e6f, 1e5f, 1e4f, 1e3f, 1e2f, 1e1f, 1.0f};

// A value field: blanks around an optional sign and a decimal number. Anything
// else in the field is not a reading.
bool readValueField(std::string_view field, float* value) {
  std::size_t begin = field.find_first_not_of(' ');
  std::size_t end = field.find_last_not_of(' ');
  if (begin == std::string_view::npos) {
    return false;
  }
  std::string_view text = field.substr(begin, end - begin + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would also take "inf", "nan" and exponents; the instrument sends digits.
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.') {
      return false;
    }
  }
  if (!digit) {
    return false;
  }
  float v = 0;
  auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    return false;
  }
  *value = negative ? -v : v;
  return true;
}

}  // namespace

float replyTimeout(std::string_view command, float timeBase, float rotationSpeed) {
  if (command == "g") {
    if (rotationSpeed == 0) {
      return 15 + timeBase / 87;
    }
    return 15 + timeBase / (16 * rotationSpeed + 16);
  }
  if (command == "i") {
    return 60;
  }
  if (command == "y") {
    return 25;
  }
  if (command == "o" || command == "t") {
    return 10;
  }
  if (command == "r" || command == "w") {
    return 7;
  }
  return 3;
}

ParsedReply parseMeasurementReply(std::string_view reply) {
  ParsedReply parsed;
  parsed.instrumentError = reply.size() >= 6 && reply.substr(4, 2) == "#E";
  std::size_t star = reply.find('*');
  if (star == std::string_view::npos || star + 1 >= reply.size() || reply[star + 1] != ' ') {
    return parsed;
  }
  // A reply cut short, a range digit that is no range, or values that are not
  // numbers are not readings: taking them as 0 or as a wild scale would store a
  // wrong result without a word.
  if (reply.size() <= star + kRangeDigitOffset) {
    return parsed;
  }
  char digit = reply[star + kRangeDigitOffset];
  if (digit < '0' || digit > '6') {
    return parsed;
  }
  float first = 0;
  float second = 0;
  if (!readValueField(reply.substr(star + kFirstValueOffset, kValueWidth), &first) ||
      !readValueField(reply.substr(star + kSecondValueOffset, kValueWidth), &second)) {
    return parsed;
  }
  int range = digit - '0';
  parsed.formatError = false;
  parsed.rangeDigit = static_cast<float>(range);
  parsed.firstReading = first / kRangeDivisor[range];
  parsed.secondReading = second / kRangeDivisor[range];
  return parsed;
}

}  // namespace ilink
