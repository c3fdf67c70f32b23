// Picture formats. A template is cut into literal text and fields once; the walk
// then puts one value into each field in turn. Numbers are rounded on the decimal
// digits a printer shows for the 32-bit float (its shortest round-trip digits),
// halves away from zero: -0.00012345f (stored as -0.000123449994) prints "12.35"
// and 1.235f (stored as 1.2350000143) prints "1.24", never a drifted neighbour.
#include "picture/picture.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace picture {

namespace {

constexpr int kMaxDigitPositions = 24;

enum class FieldKind { kNumber, kFirstChar, kFixedText, kWholeText };

struct Field {
  FieldKind kind = FieldKind::kNumber;
  // Numeric fields.
  int intPositions = 0;  // the '#' left of the point, commas included
  int decimals = 0;
  bool hasPoint = false;
  bool leadingPlus = false;
  char trailingSign = 0;  // '+', '-' or 0
  bool grouping = false;
  bool asteriskFill = false;
  bool currency = false;
  int fillPositions = 0;   // positions taken by "**", "$$" or "**$"
  int exponentDigits = 0;  // 0 for a fixed field, else 2 or 3
  // Fixed-width text fields.
  int width = 0;
};

struct Piece {
  bool isField = false;
  std::string literal;
  Field field;
};

struct Picture {
  std::vector<Piece> pieces;
  int fieldCount = 0;
  std::string error;
};

bool startsDigits(std::string_view t, size_t i) {
  if (i >= t.size()) {
    return false;
  }
  if (t[i] == '#') {
    return true;
  }
  return t[i] == '.' && i + 1 < t.size() && t[i + 1] == '#';
}

bool startsWith(std::string_view t, size_t i, std::string_view s) {
  return t.substr(i, s.size()) == s;
}

// Reads a numeric field that starts at i, or returns false when none starts there.
bool parseNumberField(std::string_view t, size_t* index, Field* f) {
  size_t i = *index;
  Field field;
  if (startsWith(t, i, "**$")) {
    field.asteriskFill = true;
    field.currency = true;
    field.fillPositions = 3;
    i += 3;
  } else if (startsWith(t, i, "**")) {
    field.asteriskFill = true;
    field.fillPositions = 2;
    i += 2;
  } else if (startsWith(t, i, "$$")) {
    field.currency = true;
    field.fillPositions = 2;
    i += 2;
  } else if (t[i] == '+' && startsDigits(t, i + 1)) {
    field.leadingPlus = true;
    ++i;
  } else if (!startsDigits(t, i)) {
    return false;
  }
  while (i < t.size()) {
    if (t[i] == '#') {
      ++field.intPositions;
      ++i;
    } else if (t[i] == ',' && i > 0 && t[i - 1] == '#' && i + 1 < t.size() && t[i + 1] == '#') {
      field.grouping = true;
      ++field.intPositions;
      ++i;
    } else {
      break;
    }
  }
  if (i < t.size() && t[i] == '.') {
    field.hasPoint = true;
    ++i;
    while (i < t.size() && t[i] == '#') {
      ++field.decimals;
      ++i;
    }
  }
  if (startsWith(t, i, "^^^^^")) {
    field.exponentDigits = 3;
    i += 5;
  } else if (startsWith(t, i, "^^^^")) {
    field.exponentDigits = 2;
    i += 4;
  }
  if (!field.leadingPlus && i < t.size() && (t[i] == '+' || t[i] == '-')) {
    field.trailingSign = t[i];
    ++i;
  }
  *index = i;
  *f = field;
  return true;
}

Picture parsePicture(std::string_view t) {
  Picture pic;
  std::string literal;
  auto addField = [&](const Field& f) {
    if (!literal.empty() || pic.pieces.empty() || pic.pieces.back().isField) {
      pic.pieces.push_back(Piece{.isField = false, .literal = literal, .field = {}});
      literal.clear();
    }
    pic.pieces.push_back(Piece{.isField = true, .literal = {}, .field = f});
    ++pic.fieldCount;
  };
  size_t i = 0;
  while (i < t.size()) {
    Field f;
    char c = t[i];
    if (parseNumberField(t, &i, &f)) {
      int digits = f.intPositions + f.decimals + f.fillPositions;
      if (digits > kMaxDigitPositions) {
        pic.error = "numeric field with more than 24 digit positions";
        return pic;
      }
      if (f.exponentDigits > 0 && f.intPositions + f.decimals == 0) {
        pic.error = "exponential field without digit positions";
        return pic;
      }
      addField(f);
    } else if (c == '!') {
      f.kind = FieldKind::kFirstChar;
      addField(f);
      ++i;
    } else if (c == '&') {
      f.kind = FieldKind::kWholeText;
      addField(f);
      ++i;
    } else if (c == '\\') {
      size_t j = i + 1;
      while (j < t.size() && t[j] == ' ') {
        ++j;
      }
      if (j < t.size() && t[j] == '\\') {
        f.kind = FieldKind::kFixedText;
        f.width = static_cast<int>(j - i + 1);
        addField(f);
        i = j + 1;
      } else {
        literal += c;
        ++i;
      }
    } else if (c == '_' && i + 1 < t.size()) {
      literal += t[i + 1];
      i += 2;
    } else {
      literal += c;
      ++i;
    }
  }
  pic.pieces.push_back(Piece{.isField = false, .literal = literal, .field = {}});
  if (pic.fieldCount == 0) {
    pic.error = "template without a field";
  }
  return pic;
}

// A decimal number: value = 0.digits x 10^pointPos; digits carry no leading or
// trailing zeros, so zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  int pointPos = 0;
  bool special = false;  // infinity or not a number
  std::string specialText;
};

void normalize(Decimal* d) {
  size_t lead = d->digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d->digits.clear();
    d->pointPos = 0;
    return;
  }
  d->digits.erase(0, lead);
  d->pointPos -= static_cast<int>(lead);
  size_t last = d->digits.find_last_not_of('0');
  d->digits.erase(last + 1);
}

// The shortest decimal digits that read back as the same float: what a decimal
// printer of the 32-bit value shows, and what the rounding below works on.
Decimal floatDecimal(float value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (!std::isfinite(value)) {
    d.special = true;
    d.specialText = std::isnan(value) ? "nan" : "inf";
    return d;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  size_t ePos = text.find('e');
  std::string_view mantissa = text.substr(0, ePos);
  std::string_view expText = text.substr(ePos + 1);
  if (!expText.empty() && expText[0] == '+') {
    expText.remove_prefix(1);
  }
  int exp10 = 0;
  std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
  d.digits = std::string(mantissa.substr(0, 1));
  if (mantissa.size() > 2) {
    d.digits += mantissa.substr(2);
  }
  d.pointPos = exp10 + 1;
  normalize(&d);
  return d;
}

// Keeps the first n digits and rounds the rest away, halves away from zero.
void roundKeep(Decimal* d, int n) {
  if (d->special || static_cast<int>(d->digits.size()) <= n) {
    return;
  }
  if (n < 0) {
    d->digits.clear();
    d->pointPos = 0;
    return;
  }
  bool up = d->digits[static_cast<size_t>(n)] >= '5';
  d->digits.resize(static_cast<size_t>(n));
  if (up) {
    int k = n - 1;
    while (k >= 0 && d->digits[static_cast<size_t>(k)] == '9') {
      d->digits[static_cast<size_t>(k)] = '0';
      --k;
    }
    if (k < 0) {
      d->digits.insert(d->digits.begin(), '1');
      ++d->pointPos;
    } else {
      ++d->digits[static_cast<size_t>(k)];
    }
  }
  normalize(d);
}

void roundToDecimals(Decimal* d, int decimals) {
  roundKeep(d, d->pointPos + decimals);
}
void roundToSignificant(Decimal* d, int significant) {
  roundKeep(d, significant);
}

bool isZero(const Decimal& d) {
  return !d.special && d.digits.empty();
}

// Digit i of 0.digits (0 is the first digit); zeros outside the stored digits.
char digitAt(const Decimal& d, int index) {
  if (index < 0 || index >= static_cast<int>(d.digits.size())) {
    return '0';
  }
  return d.digits[static_cast<size_t>(index)];
}

std::string integerDigits(const Decimal& d) {
  std::string s;
  for (int i = 0; i < d.pointPos; ++i) {
    s += digitAt(d, i);
  }
  return s;
}

std::string decimalDigits(const Decimal& d, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += digitAt(d, d.pointPos + i);
  }
  return s;
}

std::string groupThousands(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) {
      out += ',';
    }
    out += digits[static_cast<size_t>(i)];
  }
  return out;
}

std::string formatFixed(const Field& f, float value) {
  Decimal d = floatDecimal(value);
  // A value that rounds to zero keeps its minus: the float was negative.
  bool negative = d.negative && std::fabs(value) > 0;
  if (d.special) {
    return "%" + std::string(negative ? "-" : "") + d.specialText;
  }
  roundToDecimals(&d, f.decimals);

  int positions = f.intPositions + f.fillPositions + (f.leadingPlus ? 1 : 0);
  std::string intText = integerDigits(d);
  if (f.grouping) {
    intText = groupThousands(intText);
  }
  bool zeroOptional = intText.empty() && f.hasPoint && f.decimals > 0;
  if (intText.empty() && !zeroOptional) {
    intText = "0";
  }
  std::string sign;
  if (f.leadingPlus) {
    sign = negative ? "-" : "+";
  } else if (negative && f.trailingSign == 0) {
    sign = "-";
  }
  std::string currency = f.currency ? "$" : "";
  std::string fraction = f.hasPoint ? "." + decimalDigits(d, f.decimals) : "";
  std::string trailing;
  if (f.trailingSign == '+') {
    trailing = negative ? "-" : "+";
  } else if (f.trailingSign == '-') {
    trailing = negative ? "-" : " ";
  }

  std::string prefix = sign + currency;
  int prefixSize = static_cast<int>(prefix.size());
  if (zeroOptional) {
    // The 0 before the point is printed only where a position is free for it.
    if (prefixSize + 1 <= positions) {
      intText = "0";
    } else if (prefixSize > positions) {
      return "%" + prefix + fraction + trailing;
    }
  }
  int needed = prefixSize + static_cast<int>(intText.size());
  if (needed > positions) {
    return "%" + prefix + intText + fraction + trailing;
  }
  std::string fill(static_cast<size_t>(positions - needed), f.asteriskFill ? '*' : ' ');
  return fill + prefix + intText + fraction + trailing;
}

std::string formatExponential(const Field& f, float value) {
  Decimal d = floatDecimal(value);
  bool negative = d.negative && std::fabs(value) > 0;
  if (d.special) {
    return "%" + std::string(negative ? "-" : "") + d.specialText;
  }
  bool signInField = !f.leadingPlus && f.trailingSign == 0;
  int mantissaInt = signInField ? f.intPositions - 1 : f.intPositions;
  if (mantissaInt < 0) {
    mantissaInt = 0;
  }
  int significant = mantissaInt + f.decimals;
  int exponent = 0;
  if (!isZero(d)) {
    roundToSignificant(&d, significant);
    // The first digit is not zero: d = 0.digits x 10^pointPos, mantissa with
    // mantissaInt integer digits.
    exponent = d.pointPos - mantissaInt;
    d.pointPos = mantissaInt;
  }
  std::string intText = integerDigits(d);
  if (isZero(d) && mantissaInt > 0) {
    intText = std::string(static_cast<size_t>(mantissaInt - 1), ' ') + "0";
  }
  std::string fraction = f.hasPoint ? "." + decimalDigits(d, f.decimals) : "";
  std::string expText = exponent < 0 ? "E-" : "E+";
  std::string expDigits = std::to_string(exponent < 0 ? -exponent : exponent);
  while (static_cast<int>(expDigits.size()) < f.exponentDigits) {
    expDigits.insert(expDigits.begin(), '0');
  }
  expText += expDigits;
  std::string out;
  if (signInField) {
    out = negative ? "-" : " ";
  } else if (f.leadingPlus) {
    out = negative ? "-" : "+";
  }
  out += intText + fraction + expText;
  if (f.trailingSign == '+') {
    out += negative ? "-" : "+";
  } else if (f.trailingSign == '-') {
    out += negative ? "-" : " ";
  }
  return out;
}

std::string formatField(const Field& f, const PictureValue& v, bool* ok) {
  bool numeric = f.kind == FieldKind::kNumber;
  if (numeric != (v.kind == PictureValue::Kind::kNumber)) {
    *ok = false;
    return {};
  }
  switch (f.kind) {
  case FieldKind::kNumber:
    return f.exponentDigits > 0 ? formatExponential(f, v.number) : formatFixed(f, v.number);
  case FieldKind::kFirstChar:
    return v.text.empty() ? std::string(" ") : std::string(v.text.substr(0, 1));
  case FieldKind::kFixedText: {
    std::string s(v.text.substr(0, static_cast<size_t>(f.width)));
    s.resize(static_cast<size_t>(f.width), ' ');
    return s;
  }
  case FieldKind::kWholeText:
    return std::string(v.text);
  }
  return {};
}

// The decimal digits of d without exponent, at most as many as it has, no 0 before
// the point, no trailing zeros or point.
std::string plainDigits(const Decimal& d) {
  if (d.special) {
    return d.specialText;
  }
  if (isZero(d)) {
    return "0";
  }
  std::string s;
  if (d.pointPos > 0) {
    s = integerDigits(d);
  }
  int decimals = static_cast<int>(d.digits.size()) - d.pointPos;
  if (decimals > 0) {
    s += "." + decimalDigits(d, decimals);
  }
  return s;
}

}  // namespace

bool validPicture(std::string_view pictureTemplate, std::string* err) {
  Picture pic = parsePicture(pictureTemplate);
  if (!pic.error.empty()) {
    if (err != nullptr) {
      *err = pic.error;
    }
    return false;
  }
  return true;
}

std::string formatPicture(std::string_view pictureTemplate, std::span<const PictureValue> values) {
  Picture pic = parsePicture(pictureTemplate);
  if (!pic.error.empty()) {
    return {};
  }
  std::string out;
  size_t next = 0;  // index of the next value
  size_t piece = 0;
  // The literal before the first field starts the walk.
  bool pendingStart = true;
  while (true) {
    if (pendingStart) {
      out += pic.pieces[0].literal;
      piece = 1;
      pendingStart = false;
    }
    if (next >= values.size()) {
      break;
    }
    const Piece& p = pic.pieces[piece];
    bool ok = true;
    out += formatField(p.field, values[next], &ok);
    if (!ok) {
      return {};
    }
    ++next;
    ++piece;
    // The literal after the field (the pieces alternate literal, field, literal).
    out += pic.pieces[piece].literal;
    ++piece;
    if (piece >= pic.pieces.size()) {
      if (next >= values.size()) {
        break;
      }
      pendingStart = true;
    }
  }
  return out;
}

std::string engineeringText(float value, int digits) {
  if (digits < 1) {
    digits = 1;
  }
  Decimal d = floatDecimal(value);
  if (d.special) {
    return (d.negative ? "-" : " ") + d.specialText;
  }
  roundToSignificant(&d, 7);
  size_t width = static_cast<size_t>(digits) + 2;
  if (isZero(d)) {
    std::string mantissa = " 0.";
    while (mantissa.size() < width) {
      mantissa += '0';
    }
    return mantissa + "E+00";
  }
  int e = d.pointPos - 1;  // floor(log10(m)) of the rounded magnitude
  // k: the magnitude rounded half up to digits significant digits.
  roundToSignificant(&d, digits);
  int carry = d.pointPos - 1 - e;  // 1 when rounding gave one more digit
  int e3 = (e >= 0 ? e / 3 : -((-e + 2) / 3)) * 3;
  int dd = e - e3;
  // t = k x 10^(dd - digits + 1): the same digits with dd + 1 (+ carry) integer digits.
  Decimal t = d;
  t.pointPos = dd + 1 + carry;
  if (t.pointPos > 3) {
    t.pointPos -= 3;
    e3 += 3;
  }
  std::string mantissa = (d.negative ? "-" : " ") + plainDigits(t);
  if (mantissa.find('.') == std::string::npos) {
    mantissa += '.';
  }
  while (mantissa.size() < width) {
    mantissa += '0';
  }
  std::string expDigits = std::to_string(e3 < 0 ? -e3 : e3);
  if (expDigits.size() < 2) {
    expDigits.insert(expDigits.begin(), '0');
  }
  return mantissa + "E" + (e3 < 0 ? "-" : "+") + expDigits;
}

std::string numberText(float value) {
  Decimal d = floatDecimal(value);
  roundToSignificant(&d, 7);
  bool negative = d.negative && !isZero(d);
  return (negative ? "-" : " ") + plainDigits(d);
}

std::string plainNumber(float value) {
  return numberText(value) + " ";
}

}  // namespace picture
