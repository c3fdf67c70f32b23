#include "link/reply.h"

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

constexpr std::size_t kFirstSeparatorOffset = 7;
constexpr std::size_t kSecondSeparatorOffset = 13;
constexpr std::size_t kRangeLetterOffset = 14;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A value field is exactly a sign and four digits, "+0184" or "-1367": the counts
// of the instrument's converter. Blanks, a point or a fifth digit in the field mean
// the line was garbled on its way, and a garbled line is no reading.
bool readValueField(std::string_view field, float* value) {
  if (field.size() != kValueWidth || (field[0] != '+' && field[0] != '-')) {
    return false;
  }
  int counts = 0;
  for (char c : field.substr(1)) {
    if (!isDigit(c)) {
      return false;
    }
    counts = counts * 10 + (c - '0');
  }
  *value = static_cast<float>(field[0] == '-' ? -counts : counts);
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
  // A reply cut short, a range digit that is no range, a separator or range letter
  // out of its place, or a value field that is not a sign and four digits is not a
  // reading: taking it as 0, at a wild scale or shifted by a column would store a
  // wrong result without a word.
  if (reply.size() <= star + kRangeDigitOffset) {
    return parsed;
  }
  char digit = reply[star + kRangeDigitOffset];
  if (digit < '0' || digit > '6') {
    return parsed;
  }
  if (reply[star + kFirstSeparatorOffset] != ' ' || reply[star + kSecondSeparatorOffset] != ' ' ||
      !isLetter(reply[star + kRangeLetterOffset])) {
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
  parsed.firstValue = first;
  parsed.secondValue = second;
  parsed.rangeDigit = static_cast<float>(range);
  parsed.firstReading = first / kRangeDivisor[range];
  parsed.secondReading = second / kRangeDivisor[range];
  return parsed;
}

}  // namespace ilink
