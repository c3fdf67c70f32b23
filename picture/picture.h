// Picture formats: every fixed-layout number and short string on the screen, in the
// data files, in the parameter file and on the printer is made by formatPicture
// from a template. engineeringText gives the modulus with four significant digits
// and an exponent that is a multiple of three.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace picture {

// A value for a picture field: a 32-bit float, an integer or a text. There is no
// double constructor on purpose: the stored values are single precision.
struct PictureValue {
  enum class Kind { kNumber, kText };
  Kind kind;
  float number = 0;
  std::string_view text;
  PictureValue(float v) : kind(Kind::kNumber), number(v) {}
  PictureValue(int v) : kind(Kind::kNumber), number(static_cast<float>(v)) {}
  PictureValue(std::string_view v) : kind(Kind::kText), text(v) {}
  PictureValue(const char* v) : kind(Kind::kText), text(v) {}
  PictureValue(const std::string& v) : kind(Kind::kText), text(v) {}
};

// The text of the values formatted into the template. A template the system never
// uses (no field, more than 24 digit positions, a text for a numeric field) gives
// the empty text.
std::string formatPicture(std::string_view pictureTemplate, std::span<const PictureValue> values);
inline std::string formatPicture(std::string_view pictureTemplate,
                                 std::initializer_list<PictureValue> values) {
  return formatPicture(pictureTemplate,
                       std::span<const PictureValue>(values.begin(), values.size()));
}
// True when the template is one the formatter accepts; otherwise fills err.
bool validPicture(std::string_view pictureTemplate, std::string* err);

// The value with digits significant digits and an engineering exponent, e.g.
// " 1.235E+03" for 1234.5 with 4 digits.
std::string engineeringText(float value, int digits);

// A number printed without a template: sign or blank, at most 7 significant digits,
// then a blank (" 10 ", "-.5 ").
std::string plainNumber(float value);
// The same without the trailing blank (" 1", " 12").
std::string numberText(float value);

}  // namespace picture
