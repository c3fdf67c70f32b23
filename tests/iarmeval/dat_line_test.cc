// The .DAT line reader: numbers, every kind of bad line, and the line ends.

#include "iarmeval/dat_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace iarmeval {
namespace {

// A text and whether it is accepted as a number. For refused texts the value is not looked at, and
// the table gives 0.
struct NumberCase {
  const char* text;
  bool ok;
  double value;
};

// GoogleTest finds this function by the type of its argument and uses it to print a parameter. The
// carriage return in one of the cases would otherwise break up the list: it becomes \x0D, 13 >> 4
// giving 0 and 13 & 15 giving D.
void PrintTo(const NumberCase& c, std::ostream* os) {
  // Control characters as \xNN: the names go through ctest's test list.
  static const char hex[] = "0123456789ABCDEF";
  *os << '"';
  for (const char* p = c.text; *p != 0; ++p) {
    // Where char is signed, a byte above 0x7F would be negative and would be taken for a control
    // character without this cast.
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20) {
      *os << "\\x" << hex[byte >> 4] << hex[byte & 15];
    } else {
      *os << *p;
    }
  }
  *os << '"';
}

class ReadNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumber, ReadsOnlyWholeNumbers) {
  const NumberCase& c = GetParam();
  // A starting value that no case contains, so that a write to it by a refused read would be
  // noticed.
  double value = -12345;
  EXPECT_EQ(readNumber(c.text, &value), c.ok) << '"' << c.text << '"';
  if (c.ok) {
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  } else {
    EXPECT_EQ(value, -12345) << "a refused number leaves the value alone: " << c.text;
  }
}

// Blanks and tabs around the number are allowed, and so are a sign and a missing digit before the
// point. The refused texts include forms that strtod would accept, such as nan, inf and the
// hexadecimal 0x1p3, and numbers with something left behind them, such as "1 2" or "12,5". A
// number that is too small, 1e-999, is refused and not read as 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadNumber,
    ::testing::Values(
        NumberCase{" 12.35E-04", true, 12.35e-4}, NumberCase{"-67.89E-05", true, -67.89e-5},
        NumberCase{" 500E-07", true, 5e-5}, NumberCase{"000E+00", true, 0},
        NumberCase{"+1.5", true, 1.5}, NumberCase{".5", true, 0.5}, NumberCase{"-.5e1", true, -5},
        NumberCase{"3 ", true, 3}, NumberCase{"\t7\t", true, 7}, NumberCase{"", false, 0},
        NumberCase{"   ", false, 0}, NumberCase{"nan", false, 0}, NumberCase{"NaN", false, 0},
        NumberCase{"-nan", false, 0}, NumberCase{"inf", false, 0},
        NumberCase{"-infinity", false, 0}, NumberCase{"0x1p3", false, 0},
        NumberCase{"12.35E-0X", false, 0}, NumberCase{"12.3.5", false, 0},
        NumberCase{"1e", false, 0}, NumberCase{"1e+", false, 0}, NumberCase{"--1", false, 0},
        NumberCase{"+-1", false, 0}, NumberCase{"+", false, 0}, NumberCase{"-", false, 0},
        NumberCase{"1 2", false, 0}, NumberCase{"12,5", false, 0}, NumberCase{"1e999", false, 0},
        NumberCase{"-1e31", false, 0}, NumberCase{"1e-999", false, 0}, NumberCase{"5\r", false, 0},
        NumberCase{"E-04", false, 0}, NumberCase{"1d3", false, 0}));

// A number written right but too large (or too small) for a remanence is out
// of range, not "not a number".
TEST(ReadNumberField, OutOfRangeIsToldApart) {
  // The bound itself still counts: 1e30 is a number and 1e31 is out of range, with either sign.
  // The form is judged before the size, so 1e31x is no number at all.
  const std::pair<const char*, NumberRead> cases[] = {
      {"1e30", NumberRead::Number},      {"-1e30", NumberRead::Number},
      {"1e31", NumberRead::OutOfRange},  {" -1.5E+31 ", NumberRead::OutOfRange},
      {"1e999", NumberRead::OutOfRange}, {"1e-999", NumberRead::OutOfRange},
      {"1e31x", NumberRead::NotANumber}, {"inf", NumberRead::NotANumber},
      {"1.0e-5", NumberRead::Number},
  };
  for (const auto& [text, wanted] : cases) {
    double value = 0;
    EXPECT_EQ(readNumberField(text, &value), wanted) << text;
  }
}

TEST(ReadDatLine, DosNameIsKeptAndGivenInUtf8) {
  DatLine line;
  std::string err;
  std::string warning;
  // Five bytes above 0x7F with a hyphen between them. The direct field is above zero, the
  // alternating field is 0 and the nine values are an identity matrix, so nothing but the name is
  // put to the test.
  const std::string text = "\x8E\x99\x9A\xE1-\x80, 500E-07, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1";
  ASSERT_TRUE(readDatLine(text, &line, &err, &warning)) << err;
  // Both forms are kept: dosName has the bytes of the file, which messages can show escaped, and
  // name has the UTF-8 text for the outputs.
  EXPECT_EQ(line.dosName, "\x8E\x99\x9A\xE1-\x80");
  EXPECT_EQ(line.name, "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F-\xC3\x87");  // ÄÖÜß-Ç
  // Signs from the upper half of the code page take three bytes each in UTF-8, while the letters
  // above take two.
  EXPECT_EQ(utf8FromCp437("\xB0\xFB\xFE"), "\xE2\x96\x91\xE2\x88\x9A\xE2\x96\xA0");
  // DEL and control characters are escaped like the bytes above 0x7F, and printable ASCII stays.
  // The literal is split because b is a hexadecimal digit and would be taken into the escape
  // before it.
  EXPECT_EQ(escapedBytes("A\x81\x7F\x01"
                         "b"),
            "A\\x81\\x7F\\x01b");
}

TEST(ReadDatLine, ModeDLineFromTheMeasuringProgram) {
  const std::string text =
      "SPEC01, 500E-07, 100E-03, 12.35E-04,-67.89E-05, 25.00E-03, 1.000E-02, 2.000E-02,"
      " 3.000E-02, 4.000E-02, 5.000E-02, 6.000E-02";
  DatLine line;
  std::string err;
  std::string warning;
  ASSERT_TRUE(readDatLine(text, &line, &err, &warning)) << err;
  EXPECT_EQ(line.name, "SPEC01");
  // 500E-07 is 5e-5, the same as 50e-6, and 100E-03 is 0.1. Nine values make three directions with
  // three components each. The second value follows its comma without a blank, as its minus sign
  // takes that place.
  EXPECT_DOUBLE_EQ(line.directField, 50e-6);
  EXPECT_DOUBLE_EQ(line.alternatingField, 0.1);
  EXPECT_EQ(line.directions, 3);
  EXPECT_DOUBLE_EQ(line.values[0], 12.35e-4);
  EXPECT_DOUBLE_EQ(line.values[1], -67.89e-5);
  EXPECT_DOUBLE_EQ(line.values[8], 6e-2);
  EXPECT_TRUE(warning.empty());
}

// A good line with nine values, shared by the two tests that damage it.
const char kModeDLine[] =
    "SPEC01, 500E-07, 100E-03, 12.35E-04,-67.89E-05, 25.00E-03, 1.000E-02, 2.000E-02,"
    " 3.000E-02, 4.000E-02, 5.000E-02, 6.000E-02";

// A line cut short anywhere is refused with a sentence, unless the cut falls in
// its last value and leaves a number there: then it is the same line but for that
// value.
TEST(ReadDatLine, TruncatedAtEveryLength) {
  const std::string full = kModeDLine;
  DatLine whole;
  std::string err;
  std::string warning;
  ASSERT_TRUE(readDatLine(full, &whole, &err, &warning)) << err;
  // A cut at or before this comma leaves at most eight values and has to be refused.
  const std::size_t lastComma = full.rfind(',');
  for (std::size_t n = 0; n < full.size(); ++n) {
    const std::string cut = full.substr(0, n);
    DatLine line;
    // The string is shared by all cuts. Without clearing it, the message of an earlier cut would
    // hide a refusal that says nothing.
    err.clear();
    if (!readDatLine(cut, &line, &err, &warning)) {
      EXPECT_FALSE(err.empty()) << '"' << cut << '"';
      continue;
    }
    // The cut lies within the last value: " 6.00" is still a number and is accepted, while "
    // 6.000E-" is refused.
    EXPECT_GT(n, lastComma) << '"' << cut << '"';
    EXPECT_EQ(line.name, whole.name) << '"' << cut << '"';
    EXPECT_EQ(line.directField, whole.directField) << '"' << cut << '"';
    EXPECT_EQ(line.alternatingField, whole.alternatingField) << '"' << cut << '"';
    EXPECT_EQ(line.directions, whole.directions) << '"' << cut << '"';
    // Compares the first eight values and leaves out the ninth, the one that the cut may have
    // changed.
    for (std::size_t v = 0; v + 1 < 9; ++v) {
      EXPECT_EQ(line.values[v], whole.values[v]) << '"' << cut << "\" value " << v;
    }
  }
}

// One byte changed to a letter: in the name it is another specimen, anywhere else
// the line is refused with a sentence.
TEST(ReadDatLine, FlippedByteIsRefusedOutsideTheName) {
  const std::string full = kModeDLine;
  const std::size_t nameEnd = full.find(',');
  for (std::size_t i = 0; i < full.size(); ++i) {
    std::string flipped = full;
    flipped[i] = 'Z';
    DatLine line;
    std::string err;
    std::string warning;
    const bool read = readDatLine(flipped, &line, &err, &warning);
    // A comma changed to a letter joins two fields, so the fields after it move up and one value
    // is missing. At nameEnd the name swallows the direct field, which leaves 8 values. A letter
    // in or before a number makes it unreadable.
    EXPECT_EQ(read, i < nameEnd) << '"' << flipped << '"';
    if (read) {
      EXPECT_EQ(line.name, flipped.substr(0, nameEnd));
    } else {
      EXPECT_FALSE(err.empty()) << '"' << flipped << '"';
    }
  }
}

// Each value brings its own comma in front, so the text can be put straight after the two fields.
std::string values(int count, const char* value = " 10.00E-01") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += std::string(",") + value;
  }
  return text;
}

// 18 values are six directions with three components each. An alternating field of 0 is accepted,
// whereas a direct field of 0 is refused in the table below.
TEST(ReadDatLine, EighteenValuesAreSixDirections) {
  DatLine line;
  std::string err;
  std::string warning;
  ASSERT_TRUE(readDatLine("CYL-A1, 250E-05, 000E+00" + values(18), &line, &err, &warning)) << err;
  EXPECT_EQ(line.directions, 6);
  EXPECT_EQ(line.alternatingField, 0);
}

TEST(ReadDatLine, NameWithBlankIsReadWithWarning) {
  DatLine line;
  std::string err;
  std::string warning;
  // Blanks around the name are removed without a word; the one inside is kept and gives the
  // warning.
  ASSERT_TRUE(readDatLine("  ROCK 7 , 500E-07, 100E-03" + values(9), &line, &err, &warning));
  EXPECT_EQ(line.name, "ROCK 7");
  EXPECT_NE(warning.find("\"ROCK 7\" holds a blank"), std::string::npos) << warning;
}

// One line to be refused. The name becomes part of the test's name, so it may hold letters, digits
// and underscores only.
struct BadLine {
  const char* name;
  std::string text;
  const char* wanted;  // part of the message
};

// Prints the name and not the text, which may hold control characters.
void PrintTo(const BadLine& c, std::ostream* os) {
  *os << c.name;
}

class RefusedLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(RefusedLine, SaysWhatIsWrong) {
  const BadLine& c = GetParam();
  DatLine line;
  std::string err;
  std::string warning;
  ASSERT_FALSE(readDatLine(c.text, &line, &err, &warning));
  EXPECT_NE(err.find(c.wanted), std::string::npos) << err;
}

// Only 9 or 18 values are accepted; 8, 10 and 17 lie beside them. A comma in the name also raises
// the count, to 10 or 19, but is recognized and reported as what it is. Values are numbered from
// 1: four good ones before the garbled one make it value 5. The function at the end gives each
// test the name from its case.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLine,
    ::testing::Values(
        BadLine{"empty", "", "empty line"}, BadLine{"blank", "    \t ", "empty line"},
        BadLine{"eight_values", "S, 500E-07, 100E-03" + values(8), "8 values after the fields"},
        BadLine{"ten_values", "S, 500E-07, 100E-03" + values(10), "10 values"},
        BadLine{"seventeen_values", "S, 500E-07, 100E-03" + values(17), "17 values"},
        BadLine{"name_only", "SPEC01", "no direct and alternating field"},
        BadLine{"no_name", " , 500E-07, 100E-03" + values(9), "no specimen name"},
        BadLine{"comma_in_name", "AB,C, 500E-07, 100E-03" + values(9), "\"AB,C\" holds a comma"},
        BadLine{"comma_in_name_six", "AB,C, 500E-07, 100E-03" + values(18), "holds a comma"},
        BadLine{"trailing_comma", "S, 500E-07, 100E-03" + values(9) + ",", "ends in a comma"},
        BadLine{"control_in_name", "S\x01X, 500E-07, 100E-03" + values(9),
                "\"S\\x01X\" holds a control character"},
        BadLine{"garbled_value", "S, 500E-07, 100E-03" + values(4) + ", 12.3E-0X" + values(4),
                "value 5 \" 12.3E-0X\" is not a number"},
        BadLine{"nan_value", "S, 500E-07, 100E-03" + values(8) + ",nan",
                "value 9 \"nan\" is not a number"},
        BadLine{"empty_value", "S, 500E-07, 100E-03" + values(3) + ",  " + values(5),
                "value 4 \"  \" is not a number"},
        BadLine{"garbled_direct_field", "S, 5OOE-07, 100E-03" + values(9),
                "direct field \" 5OOE-07\" is not a number"},
        BadLine{"garbled_alternating_field", "S, 500E-07, x" + values(9),
                "alternating field \" x\" is not a number"},
        BadLine{"zero_direct_field", "S, 000E+00, 100E-03" + values(9), "is not above 0"},
        BadLine{"negative_alternating_field", "S, 500E-07,-100E-03" + values(9), "is below 0"},
        BadLine{"stray_cr_in_value", "S, 500E-07, 100E-03" + values(8) + ", 1.0\r",
                "value 9 \" 1.0\\x0D\" is not a number"}),
    [](const ::testing::TestParamInfo<BadLine>& p) { return std::string(p.param.name); });

// What readAll collects: the text of each line and how it ended, under the same index.
struct Lines {
  std::vector<std::string> texts;
  std::vector<LineEnd> ends;
};

// Reads the data to the end through a buffer of the given size. A small buffer makes lines run
// across its refills. The buffer gets its size before the first call of nextLine.
Lines readAll(const std::string& data, std::size_t bufferSize = 64 * 1024) {
  std::istringstream in(data);
  LineSource source;
  source.in = &in;
  source.buffer.resize(bufferSize);
  SourceLine line;
  Lines lines;
  while (nextLine(&source, &line)) {
    // For a line that is too long the flag is what counts, so a fixed mark takes the place of its
    // text.
    lines.texts.push_back(line.tooLong ? "<too long>" : line.text);
    lines.ends.push_back(line.end);
    // Numbers start at 1 and go up with each line, including empty and overlong ones; messages
    // that name a line depend on this.
    EXPECT_EQ(line.number, static_cast<long>(lines.texts.size()));
  }
  return lines;
}

TEST(LineSource, LineEnds) {
  const Lines lines = readAll("A\r\nB\nC\r\n\r\nD");
  // The line end between C and D with nothing before it gives an empty line, and D without an end
  // is still a line. A line end at the very end of the data does not start another one, as the
  // single X shows.
  EXPECT_EQ(lines.texts, (std::vector<std::string>{"A", "B", "C", "", "D"}));
  EXPECT_EQ(lines.ends, (std::vector<LineEnd>{LineEnd::CrLf, LineEnd::LfOnly, LineEnd::CrLf,
                                              LineEnd::CrLf, LineEnd::None}));
  EXPECT_TRUE(readAll("").texts.empty());
  EXPECT_EQ(readAll("X\r\n").texts.size(), 1u);
}

TEST(LineSource, LinesAcrossBufferBoundaries) {
  std::string data;
  for (int i = 0; i < 50; ++i) {
    data += "LINE" + std::to_string(i) + "\r\n";
  }
  // LINE0 to LINE9 with CR LF are 7 bytes each and fill the buffer exactly. From LINE10 on a line
  // has 8 bytes, and its CR is byte 76 and its LF byte 77, so the pair falls on two sides of a
  // refill and must still be read as one line end.
  const Lines lines = readAll(data, 7);
  ASSERT_EQ(lines.texts.size(), 50u);
  EXPECT_EQ(lines.texts[49], "LINE49");
  EXPECT_EQ(lines.ends[49], LineEnd::CrLf);
}

TEST(LineSource, OverlongLineIsCutAndTheNextOneFound) {
  // The first line is three times the limit, so with a buffer of 1000 the rest of it has to be
  // skipped over several refills until its end is found. The last line is exactly at the limit and
  // is accepted: the limit itself is allowed, and CR LF does not count towards it.
  const std::string data = std::string(3 * maxLineLength, 'x') + "\r\nNEXT\r\n" +
                           std::string(maxLineLength, 'y') + "\r\n";
  const Lines lines = readAll(data, 1000);
  EXPECT_EQ(lines.texts,
            (std::vector<std::string>{"<too long>", "NEXT", std::string(maxLineLength, 'y')}));
}

}  // namespace
}  // namespace iarmeval
