#include "platform/utf8_input.h"

namespace platform {

namespace {

bool startCharacter(Utf8Input& in, std::uint8_t byte, char32_t* ch) {
  if (byte < 0x80) {
    *ch = byte;
    return true;
  }
  // C0 and C1 could only start overlong forms, F5..FF nothing at all.
  if (byte >= 0xC2 && byte <= 0xDF) {
    in = {.partial = static_cast<char32_t>(byte & 0x1F), .missing = 1, .lowest = 0x80};
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    in = {.partial = static_cast<char32_t>(byte & 0x0F), .missing = 2, .lowest = 0x800};
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    in = {.partial = static_cast<char32_t>(byte & 0x07), .missing = 3, .lowest = 0x10000};
  }
  return false;
}

}  // namespace

bool takeUtf8Byte(Utf8Input& in, std::uint8_t byte, char32_t* ch) {
  const bool continuation = (byte & 0xC0) == 0x80;
  if (in.missing == 0 || !continuation) {
    // A new byte that is no continuation ends the sequence before it unfinished.
    dropPartialUtf8(in);
    return startCharacter(in, byte, ch);
  }
  in.partial = (in.partial << 6) | (byte & 0x3F);
  if (--in.missing > 0) {
    return false;
  }
  const char32_t value = in.partial;
  const bool valid =
      value >= in.lowest && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
  dropPartialUtf8(in);
  if (!valid) {
    return false;
  }
  *ch = value;
  return true;
}

void dropPartialUtf8(Utf8Input& in) {
  in = Utf8Input{};
}

}  // namespace platform
