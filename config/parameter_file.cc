#include "config/parameter_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "config/help_texts.h"
#include "picture/picture.h"
#include "platform/files.h"

namespace config {

namespace {

struct ReadFlags {
  bool manipulatorReady = false;
  bool orientationIllegal = false;
};

using FieldPointers = std::array<float*, 4>;

struct LineLayout {
  const char* pictureTemplate;
  int helpIndex;
  int count;
  // The numbers of the line in order. Line 2 is read into orientationRead and
  // written from orientation.
  FieldPointers (*fields)(ParameterSet& p, bool writing);
  // The repair that follows the reading of the line.
  void (*afterRead)(ParameterSet& p, ReadFlags& flags);
};

constexpr const char* kPairTemplate = " ##.#####^^^^ ##.#####^^^^ &";

void noRepair(ParameterSet&, ReadFlags&) {}
// The panel shows a specimen type or a speed other than 0 and 1 as 0; reading it
// as 0 at once also takes the gain and phase of that speed.
void zeroOrOne(float* v) {
  if (*v != 0 && *v != 1) {
    *v = 0;
  }
}
// A gain is a factor above 0: a gain of 0 would make every reading 0, a negative
// one turn every vector round. Such a speed counts as not calibrated (gain 1), so
// that the main loop asks for a calibration.
void usableGain(float* gain) {
  if (!(*gain > 0)) {
    *gain = 1;
  }
}

const std::array<LineLayout, kParameterLineCount> kLines = {{
    {.pictureTemplate = "### &",
     .helpIndex = 1,
     .count = 1,
     .fields = [](ParameterSet& p, bool) { return FieldPointers{&p.comPort}; },
     .afterRead =
         [](ParameterSet& p, ReadFlags&) {
           if (p.comPort != 1 && p.comPort != 2) {
             p.comPort = 1;
           }
         }},
    {.pictureTemplate = "###  ###  ###  ### &",
     .helpIndex = 2,
     .count = 4,
     .fields =
         [](ParameterSet& p, bool writing) {
           std::array<float, 4>& o = writing ? p.orientation : p.orientationRead;
           return FieldPointers{&o[0], &o[1], &o[2], &o[3]};
         },
     .afterRead = [](ParameterSet& p,
                     ReadFlags& flags) { checkOrientation(p, &flags.orientationIllegal); }},
    {.pictureTemplate = "###.## &",
     .helpIndex = 3,
     .count = 1,
     .fields = [](ParameterSet& p, bool) { return FieldPointers{&p.specimenVolume}; },
     .afterRead = noRepair},
    {.pictureTemplate = "###.##  ###.## &",
     .helpIndex = 5,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.calStdMagnetization, &p.calStdVolume};
         },
     // A volume of the standard that is not usable is asked for by the main loop.
     .afterRead = noRepair},
    {.pictureTemplate = "### &",
     .helpIndex = 6,
     .count = 1,
     .fields = [](ParameterSet& p, bool) { return FieldPointers{&p.holderType}; },
     .afterRead =
         [](ParameterSet& p, ReadFlags& flags) {
           // Outside 0..2 the type becomes 2; so does one between them that is
           // none of them, as the panel takes it at its first drawing.
           if (p.holderType != 0 && p.holderType != 1) {
             p.holderType = 2;
           }
           if (p.holderType == 1) {
             flags.manipulatorReady = true;
           }
         }},
    {.pictureTemplate = "### &",
     .helpIndex = 21,
     .count = 1,
     .fields = [](ParameterSet& p, bool) { return FieldPointers{&p.specimenType}; },
     .afterRead = [](ParameterSet& p, ReadFlags&) { zeroOrOne(&p.specimenType); }},
    {.pictureTemplate = "### &",
     .helpIndex = 7,
     .count = 1,
     .fields = [](ParameterSet& p, bool) { return FieldPointers{&p.rotationSpeed}; },
     .afterRead = [](ParameterSet& p, ReadFlags&) { zeroOrOne(&p.rotationSpeed); }},
    {.pictureTemplate = kPairTemplate,
     .helpIndex = 10,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.gainHigh, &p.phaseHigh};
         },
     .afterRead = [](ParameterSet& p, ReadFlags&) { usableGain(&p.gainHigh); }},
    {.pictureTemplate = kPairTemplate,
     .helpIndex = 11,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.gainLow, &p.phaseLow};
         },
     .afterRead =
         [](ParameterSet& p, ReadFlags&) {
           usableGain(&p.gainLow);
           selectSpeedPair(p);
         }},
    {.pictureTemplate = kPairTemplate,
     .helpIndex = 12,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.holderStd[0], &p.holderStd[1]};
         },
     .afterRead = noRepair},
    {.pictureTemplate = kPairTemplate,
     .helpIndex = 13,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.holderAuto[0][0], &p.holderAuto[0][1]};
         },
     .afterRead = noRepair},
    {.pictureTemplate = kPairTemplate,
     .helpIndex = 14,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.holderAuto[1][0], &p.holderAuto[1][1]};
         },
     .afterRead = noRepair},
    {.pictureTemplate = kPairTemplate,
     .helpIndex = 15,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.holderAuto[2][0], &p.holderAuto[2][1]};
         },
     .afterRead = noRepair},
}};

bool fail(std::string* err, std::string message) {
  if (err != nullptr) {
    *err = std::move(message);
  }
  return false;
}

constexpr const char* kBadLineEnd = "a line does not end with CR LF or LF";
// The smallest magnitude a 32-bit float holds at full precision.
constexpr double kSmallestFloat = static_cast<double>(std::numeric_limits<float>::min());

// The length of the line end at i: 2 for CR LF, 1 for LF (a file saved on Linux),
// 0 for none. A lone CR is no line end.
std::size_t lineEndAt(std::string_view t, std::size_t i) {
  if (t[i] == '\n') {
    return 1;
  }
  if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
    return 2;
  }
  return 0;
}

// The power of ten of the first significant digit of a number in the file's
// syntax, for a number too far out to convert: negative for a tiny one.
long decimalMagnitude(std::string_view s) {
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  long position = 0;  // power of ten of the digit at i
  std::size_t point = s.find('.', i);
  std::size_t digitsEnd = s.find_first_of("Ee", i);
  if (digitsEnd == std::string_view::npos) {
    digitsEnd = s.size();
  }
  std::size_t intEnd = point == std::string_view::npos || point > digitsEnd ? digitsEnd : point;
  position = static_cast<long>(intEnd - i) - 1;
  long first = 0;
  bool found = false;
  for (std::size_t k = i; k < digitsEnd; ++k) {
    if (s[k] == '.') {
      continue;
    }
    if (s[k] != '0') {
      first = position;
      found = true;
      break;
    }
    --position;
  }
  long exponent = 0;
  if (digitsEnd < s.size()) {
    std::string_view e = s.substr(digitsEnd + 1);
    bool negative = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) {
      e.remove_prefix(1);
    }
    for (char c : e) {
      exponent = exponent > 100000 ? exponent : exponent * 10 + (c - '0');
    }
    exponent = negative ? -exponent : exponent;
  }
  return found ? first + exponent : 0;
}

bool isDelimiter(char c) {
  return c == ' ' || c == ',' || c == '\r' || c == '\n';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number syntax of the file: a sign, digits with an optional point (at least
// one digit), and an optional exponent E or D with a sign and digits.
bool numberSyntax(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    ++i;
  }
  int digits = 0;
  while (i < s.size() && isDigit(s[i])) {
    ++i;
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) {
      ++i;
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
    int expDigits = 0;
    while (i < s.size() && isDigit(s[i])) {
      ++i;
      ++expDigits;
    }
    if (expDigits == 0) {
      return false;
    }
  }
  return i == s.size();
}

}  // namespace

bool readNumberItem(ItemReader& reader, float* value, std::string* err) {
  std::string_view t = reader.text;
  size_t& i = reader.pos;
  while (true) {
    if (i >= t.size()) {
      return fail(err, "the file ends early");
    }
    std::size_t lineEnd = lineEndAt(t, i);
    if (t[i] == ' ') {
      ++i;
    } else if (lineEnd > 0) {
      i += lineEnd;
    } else if (t[i] == '\r') {
      return fail(err, kBadLineEnd);
    } else {
      break;
    }
  }
  size_t start = i;
  while (i < t.size() && !isDelimiter(t[i])) {
    ++i;
  }
  // A number may end the file: an editor need not put a line end after the last one.
  std::string token(t.substr(start, i - start));
  if (!token.empty() && token[0] == '%') {
    token.erase(0, 1);
  }
  if (!numberSyntax(token)) {
    return fail(err, "a number does not read");
  }
  for (char& c : token) {
    if (c == 'D' || c == 'd') {
      c = 'E';
    }
  }
  if (token[0] == '+') {
    token.erase(0, 1);
  }
  double d = 0;
  auto res = std::from_chars(token.data(), token.data() + token.size(), d);
  if (res.ptr != token.data() + token.size() ||
      (res.ec != std::errc() && res.ec != std::errc::result_out_of_range)) {
    return fail(err, "a number does not read");
  }
  const bool tiny = res.ec == std::errc::result_out_of_range
                        ? decimalMagnitude(token) < 0
                        : d != 0 && std::fabs(d) < kSmallestFloat;
  if (tiny) {
    // Taken as 0 it would be another value than the one in the file.
    return fail(err, "a number is too small to be stored");
  }
  if (res.ec != std::errc() ||
      std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
    return fail(err, "a number is too large to be stored");
  }
  *value = static_cast<float>(d);
  // Blanks and one comma after a number separate it from the next item.
  while (i < t.size() && t[i] == ' ') {
    ++i;
  }
  if (i < t.size() && t[i] == ',') {
    ++i;
  }
  return true;
}

bool skipTextItem(ItemReader& reader, std::string* err) {
  std::string_view t = reader.text;
  size_t& i = reader.pos;
  while (i < t.size() && t[i] != ',' && t[i] != '\r' && t[i] != '\n') {
    ++i;
  }
  if (i >= t.size()) {
    return true;
  }
  if (t[i] == ',') {
    ++i;
    return true;
  }
  std::size_t lineEnd = lineEndAt(t, i);
  if (lineEnd > 0) {
    i += lineEnd;
    return true;
  }
  return fail(err, kBadLineEnd);
}

void checkOrientation(ParameterSet& p, bool* orientationIllegal) {
  auto tiltValid = [](float v) { return v >= 3 && v <= 12 && std::lround(v) % 3 == 0; };
  auto turnValid = [](float v) { return v == 0 || v == 90; };
  const std::array<float, 4>& r = p.orientationRead;
  bool valid = tiltValid(r[0]) && turnValid(r[1]) && tiltValid(r[2]) && turnValid(r[3]);
  if (valid) {
    p.orientation = r;
  }
  *orientationIllegal = !valid;
}

void selectSpeedPair(ParameterSet& p) {
  if (p.rotationSpeed == 0) {
    p.gain = p.gainHigh;
    p.phase = p.phaseHigh;
  } else if (p.rotationSpeed == 1) {
    p.gain = p.gainLow;
    p.phase = p.phaseLow;
  }
}

bool parseParameterText(std::string_view text, ParameterSet* p, bool* manipulatorReady,
                        bool* orientationIllegal, std::string* err) {
  ParameterSet work = *p;
  ReadFlags flags{.manipulatorReady = *manipulatorReady, .orientationIllegal = *orientationIllegal};
  ItemReader reader{.text = text, .pos = 0};
  for (size_t line = 0; line < kLines.size(); ++line) {
    const LineLayout& layout = kLines[line];
    FieldPointers fields = layout.fields(work, false);
    std::string why;
    for (int n = 0; n < layout.count; ++n) {
      if (!readNumberItem(reader, fields[static_cast<size_t>(n)], &why)) {
        return fail(err, "line " + std::to_string(line + 1) + ": " + why);
      }
    }
    if (!skipTextItem(reader, &why)) {
      return fail(err, "line " + std::to_string(line + 1) + ": " + why);
    }
    layout.afterRead(work, flags);
  }
  // Whatever follows the thirteenth line belongs to no field and is passed over;
  // the next write leaves it out.
  *p = work;
  *manipulatorReady = flags.manipulatorReady;
  *orientationIllegal = flags.orientationIllegal;
  return true;
}

std::string parameterFileText(const ParameterSet& p) {
  ParameterSet values = p;
  std::string text;
  for (const LineLayout& layout : kLines) {
    FieldPointers fields = layout.fields(values, true);
    std::array<picture::PictureValue, 4> numbers = {0, 0, 0, 0};
    for (int n = 0; n < layout.count; ++n) {
      numbers[static_cast<size_t>(n)] = *fields[static_cast<size_t>(n)];
    }
    std::string line = picture::formatPicture(
        layout.pictureTemplate,
        std::span<const picture::PictureValue>(numbers.data(), static_cast<size_t>(layout.count)));
    // A number that overflowed its field pushes the comment right instead of
    // breaking the line.
    if (line.size() < static_cast<size_t>(kCommentColumn - 1)) {
      line.resize(static_cast<size_t>(kCommentColumn - 1), ' ');
    }
    line += helpText(layout.helpIndex).substr(5);
    text += line;
    text += "\r\n";
  }
  return text;
}

bool standardVolumeUsable(const ParameterSet& p) {
  if (!std::isfinite(p.calStdVolume)) {
    return false;
  }
  // A volume too wide for the field is written after a '%', and read so.
  std::string field = picture::formatPicture("###.##", {p.calStdVolume});
  const std::size_t start = field.find_first_not_of(" %");
  return start != std::string::npos && std::strtod(field.c_str() + start, nullptr) > 0;
}

bool readParameterFile(ParameterSet& p, bool* manipulatorReady, bool* orientationIllegal,
                       std::string* damage) {
  damage->clear();
  std::string text;
  std::string err;
  if (!platform::readWholeFile(kParameterFileName, kParameterFileMaxBytes, &text, &err)) {
    return false;
  }
  return parseParameterText(text, &p, manipulatorReady, orientationIllegal, damage);
}

bool writeParameterFile(const ParameterSet& p, std::string* err) {
  return platform::replaceFileAtomically(kParameterFileName, parameterFileText(p), err);
}

}  // namespace config
