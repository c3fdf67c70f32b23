#include "config/parameter_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "config/help_texts.h"
#include "console/picture.h"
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
  // Repair or check that follows the reading of the line.
  void (*afterRead)(ParameterSet& p, ReadFlags& flags);
};

constexpr const char* kPairTemplate = " ##.#####^^^^ ##.#####^^^^ &";

void noRepair(ParameterSet&, ReadFlags&) {}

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
     .afterRead = noRepair},
    {.pictureTemplate = "### &",
     .helpIndex = 6,
     .count = 1,
     .fields = [](ParameterSet& p, bool) { return FieldPointers{&p.holderType}; },
     .afterRead =
         [](ParameterSet& p, ReadFlags& flags) {
           if (p.holderType < 0 || p.holderType > 2) {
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
     .afterRead = noRepair},
    {.pictureTemplate = "### &",
     .helpIndex = 7,
     .count = 1,
     .fields = [](ParameterSet& p, bool) { return FieldPointers{&p.rotationSpeed}; },
     .afterRead = noRepair},
    {.pictureTemplate = kPairTemplate,
     .helpIndex = 10,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.gainHigh, &p.phaseHigh};
         },
     .afterRead = noRepair},
    {.pictureTemplate = kPairTemplate,
     .helpIndex = 11,
     .count = 2,
     .fields =
         [](ParameterSet& p, bool) {
           return FieldPointers{&p.gainLow, &p.phaseLow};
         },
     .afterRead = [](ParameterSet& p, ReadFlags&) { selectSpeedPair(p); }},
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
    if (t[i] == ' ') {
      ++i;
    } else if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
      i += 2;
    } else if (t[i] == '\r' || t[i] == '\n') {
      return fail(err, "a line does not end with CR LF");
    } else {
      break;
    }
  }
  size_t start = i;
  while (i < t.size() && !isDelimiter(t[i])) {
    ++i;
  }
  if (i >= t.size()) {
    return fail(err, "the file ends inside a number");
  }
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
  if (res.ec != std::errc() || res.ptr != token.data() + token.size() ||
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
  if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
    i += 2;
    return true;
  }
  return fail(err, "a line does not end with CR LF");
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
    std::array<console::PictureValue, 4> numbers = {0, 0, 0, 0};
    for (int n = 0; n < layout.count; ++n) {
      numbers[static_cast<size_t>(n)] = *fields[static_cast<size_t>(n)];
    }
    std::string line = console::formatPicture(
        layout.pictureTemplate,
        std::span<const console::PictureValue>(numbers.data(), static_cast<size_t>(layout.count)));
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

bool readParameterFile(console::Console& con, ParameterSet& p, bool* manipulatorReady,
                       bool* orientationIllegal) {
  std::string text;
  std::string err;
  if (platform::readWholeFile(kParameterFileName, kParameterFileMaxBytes, &text, &err) &&
      parseParameterText(text, &p, manipulatorReady, orientationIllegal, &err)) {
    return true;
  }
  console::printLine(con, "### Parameter Configuration File  PARVX3.CFG is missing or damaged");
  console::beep(con);
  console::printLine(con);
  console::printLine(con, "--> Copy the file to current directory.");
  return false;
}

bool writeParameterFile(console::Console& con, const ParameterSet& p) {
  std::string err;
  if (platform::replaceFileAtomically(kParameterFileName, parameterFileText(p), &err)) {
    return true;
  }
  console::printLine(con, "### Parameter file PARVX3.CFG not written: " + err);
  console::beep(con);
  return false;
}

}  // namespace config
