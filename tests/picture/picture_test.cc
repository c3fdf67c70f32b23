/*
 * Pins down how a template of field marks and plain text turns numbers and strings into laid-out
 * text, and how the separate number helpers print. Tables with one number per template go through
 * expectCases; tests with strings or several values call formatPicture directly. A template or
 * value that does not fit gives an empty string, and validPicture tells what is wrong with a
 * template.
 */
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace picture {
namespace {

struct Case {
  const char* pictureTemplate;
  float value;
  const char* expected;
};

// The message names the template and the value, since a failure in any table is reported at this
// one line.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(formatPicture(c.pictureTemplate, {c.value}), c.expected)
        << "template \"" << c.pictureTemplate << "\" value " << c.value;
  }
}

// The sign takes a position and stands right before the number: 1.5 in +##.## gives " +1.50". In
// E+# the E is plain text and +# the field.
TEST(Picture, FixedFields) {
  expectCases({
      {"###.##", 1.234f, "  1.23"},
      {"###.##", 0.5f, "  0.50"},
      {"###.##", -12.3f, "-12.30"},
      {"####", 3, "   3"},
      {"####", -5, "  -5"},
      {"E+#", -3, "E-3"},
      {"E+#", 2, "E+2"},
      {"+##.##", 1.5f, " +1.50"},
      {"+##.##", -1.5f, " -1.50"},
      {"##.", 3, " 3."},
      {"##.##", 0, " 0.00"},
      {"####", 0.3f, "   0"},
      // No free position for the 0 before the point: it is dropped.
      {"#.##", -0.5f, "-.50"},
      {".##", 0.25f, ".25"},
  });
}

// A number that needs more positions than the field has is printed whole behind a percent sign.
// The rounded number is what counts: 99.996 becomes 100.00 and no longer fits ##.##.
TEST(Picture, OverflowPrintsPercent) {
  expectCases({
      {"###.##", 1234.5f, "%1234.50"},
      {"E+#", -12, "E%-12"},
      {"##.##", 99.996f, "%100.00"},
      {"###", -123, "%-123"},
      {"+##", 123, "%+123"},
  });
  // Everything after an overflowing field shifts right.
  EXPECT_EQ(formatPicture("## |", {123}), "%123 |");
}

// 2.675f gives 2.68 though its stored value lies just below the half, so rounding starts from the
// float's short decimal form and not from its exact binary value.
TEST(Picture, RoundsOnTheDecimalValueOfTheFloat) {
  expectCases({
      // Halves away from zero.
      {"##", 2.5f, " 3"},
      {"##", -2.5f, "-3"},
      {"#.#", 0.25f, "0.3"},
      {"##.##", 1234.5f, "%1234.50"},
      // The printed digits of the float decide: 1.235f is stored as 1.2350000143,
      // 2.675f as 2.6749999523, 0.1f as 0.1000000015.
      {"#.##", 1.235f, "1.24"},
      {"#.##", 1.245f, "1.25"},
      {"#.##", 2.675f, "2.68"},
      {"#.##########", 0.1f, "0.1000000000"},
      {"#######.#", 1234567.8f, "1234567.8"},
      {"######.##", 16777216.0f, "%16777216.00"},
      {"######.##", 1234.567f, "  1234.57"},
  });
}

// Without a sign mark one position is kept for the sign, so ###.##^^^^ has two digits before the
// point: 1234.5 is 12.345E+02 and prints as 12.35E+02. A leading + frees that position. Five
// carets give a three-digit exponent.
TEST(Picture, ExponentialFields) {
  expectCases({
      {"###.##^^^^", 1234.5f, " 12.35E+02"},
      {"###.##^^^^", -0.00012345f, "-12.35E-05"},
      {"###.##^^^^", 0.001f, " 10.00E-04"},
      {"####^^^^", 0.1f, " 100E-03"},
      {" ##.##^^^^ ", 0.0123f, "  1.23E-02 "},
      {"###.##^^^^", 0, "  0.00E+00"},
      // Rounding that carries into a new digit moves the exponent.
      {"##.##^^^^", 9.999f, " 1.00E+01"},
      // No integer digit left after the sign: the mantissa begins with the point.
      {"#.##^^^^", 1234.5f, " .12E+04"},
      {"##.##^^^^^", 1234.5f, " 1.23E+003"},
      {"+##.##^^^^", -1234.5f, "-12.35E+02"},
      {"##.#####^^^^", 6.8f, " 6.80000E+00"},
      {"##.#####^^^^", -38.0f, "-3.80000E+01"},
  });
}

TEST(Picture, SignsAndGroupingAndFill) {
  expectCases({
      {"###-", -5, "  5-"},
      {"###-", 5, "  5 "},
      {"###+", 5, "  5+"},
      {"#,###", 1234, "1,234"},
      {"##,###.#", 12345.6f, "12,345.6"},
      {"**###", 12, "***12"},
      {"$$###", 12, "  $12"},
      {"**$##", 12, "**$12"},
  });
}

// A text field is as wide as its two backslashes and the blanks between them, here 2 + 8 = 10;
// shorter text is padded and longer text cut. An underscore makes the next mark plain text.
TEST(Picture, StringFields) {
  EXPECT_EQ(formatPicture("\\        \\", {"ABC"}), "ABC       ");
  EXPECT_EQ(formatPicture("\\        \\", {"ABCDEFGHIJKL"}), "ABCDEFGHIJ");
  EXPECT_EQ(formatPicture("\\      \\", {""}).size(), 8u);
  EXPECT_EQ(formatPicture("\\      \\", {"A1"}), "A1      ");
  EXPECT_EQ(formatPicture("!", {"Yes"}), "Y");
  EXPECT_EQ(formatPicture("<&>", {"any length"}), "<any length>");
  EXPECT_EQ(formatPicture("_#_&#", {7}), "#&7");
  EXPECT_EQ(formatPicture("AVR  +####.# +####.# \\  \\[VX-3 unit]", {1.5f, -2.25f, "X"}),
            "AVR     +1.5    -2.3 X   [VX-3 unit]");
}

// Seven values for one field walk the template seven times, 7 * 4 = 28 characters, and plain text
// is repeated in each walk.
TEST(Picture, WalkRestartsForRemainingValues) {
  std::string seven = formatPicture("####", {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(seven, "   1   2   3   4   5   6   7");
  EXPECT_EQ(seven.size(), 28u);
  EXPECT_EQ(formatPicture("###", {1, 2, 3, 4}).size(), 12u);
  EXPECT_EQ(formatPicture("###.##^^^^ ", {1, 2}), " 10.00E-01  20.00E-01 ");
  EXPECT_EQ(formatPicture("<###>", {1, 2}), "<  1><  2>");
}

TEST(Picture, LiteralTextAfterTheLastField) {
  EXPECT_EQ(formatPicture("Mean   #####.##   #####.##   #####.##      ", {1.5f, -2, 300}),
            "Mean       1.50      -2.00     300.00      ");
  // Fewer values than fields: the walk stops after the literal that follows the
  // last value's field.
  EXPECT_EQ(formatPicture("### &", {1}), "  1 ");
  EXPECT_EQ(formatPicture("A ## B ## C", {1}), "A  1 B ");
  // With no value at all, the text in front of the first field still comes out.
  EXPECT_EQ(formatPicture("Vol:##.##", {}), "Vol:");
}

TEST(Picture, LiteralPointsAndCommas) {
  EXPECT_EQ(formatPicture("SPEC.S. (Dec,Inc)   #######    #######", {123.4f, -45.6f}),
            "SPEC.S. (Dec,Inc)       123        -46");
  EXPECT_EQ(formatPicture("##. P# +##.## +##.## E+#", {12, 3, 1.25f, -0.5f, -2}),
            "12. P3  +1.25  -0.50 E-2");
}

TEST(Picture, RejectsTemplatesTheSystemNeverUses) {
  struct Bad {
    const char* pictureTemplate;
    const char* why;
  };
  const Bad bad[] = {
      {"no field here", "template without a field"},
      {"", "template without a field"},
      {"#########################", "numeric field with more than 24 digit positions"},
      {"############.#############", "numeric field with more than 24 digit positions"},
  };
  // The limit counts digit positions on both sides of the point, without the point itself: 12 + 13
  // is refused, 12 + 12 below passes.
  for (const Bad& b : bad) {
    std::string err;
    EXPECT_FALSE(validPicture(b.pictureTemplate, &err)) << b.pictureTemplate;
    EXPECT_EQ(err, b.why) << b.pictureTemplate;
    EXPECT_EQ(formatPicture(b.pictureTemplate, {1}), "") << b.pictureTemplate;
  }
  std::string err;
  EXPECT_TRUE(validPicture("############.############", &err)) << err;
  // A text for a numeric field, a number for a text field.
  EXPECT_EQ(formatPicture("###", {"ABC"}), "");
  EXPECT_EQ(formatPicture("\\  \\", {3}), "");
  // One value of the wrong kind empties the whole result, even though the value before it fits.
  EXPECT_EQ(formatPicture("### &", {1, 2}), "");
}

TEST(Picture, EveryTemplateOfTheSystemIsValid) {
  const char* templates[] = {
      "  # &",
      " ## &",
      " ##.## &",
      " ##.##  ##.## &",
      " ##.#####^^^^ ##.#####^^^^ &",
      "  +##.## +##.##  E+#",
      " CAL: +##.## +##.##  E+#",
      " Gain ###.### Phase +###.##",
      " gn:##.### pf:###.#",
      "#                ######.##  ######.##",
      "###  ###  ###  ### &",
      "####^^^^",
      "AVR  +####.# +####.# \\  \\[VX-3 unit]",
      "SIG  +####.# +####.# E+# [ A/m unit]",
      "P#     +##.##  +##.##   m: ##.## E+#",
      "SPEC.S. (Dec,Inc)   #######    #######",
      "\\        \\",
      "&",
  };
  for (const char* t : templates) {
    std::string err;
    EXPECT_TRUE(validPicture(t, &err)) << t << ": " << err;
  }
}

TEST(Picture, EngineeringText) {
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {1234.5f, " 1.235E+03"}, {-1234.5f, "-1.235E+03"}, {0.0123456f, " 12.35E-03"},
      {12, " 12.00E+00"},      {0.5f, " 500.0E-03"},     {999.96f, " 1.000E+03"},
      {0, " 0.000E+00"},       {99.996f, " 100.0E+00"},  {1.0e-20f, " 10.00E-21"},
      {3.0e38f, " 300.0E+36"}, {1, " 1.000E+00"},        {-0.000999f, "-999.0E-06"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engineeringText(c.value, 4), c.expected) << c.value;
    EXPECT_EQ(engineeringText(c.value, 4).size(), 10u) << c.value;
  }
}

// At most seven significant digits are kept, so 1234567.8 prints as 1234568. A blank stands in for
// the plus sign and another follows the number; numberText leaves out the second.
TEST(Picture, PlainNumberAndNumberText) {
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {10, " 10 "},         {2.5f, " 2.5 "},          {-0.5f, "-.5 "}, {5, " 5 "},
      {0, " 0 "},           {1000, " 1000 "},         {0.1f, " .1 "},  {1234567.8f, " 1234568 "},
      {-12.25f, "-12.25 "}, {1.0f / 3, " .3333333 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plainNumber(c.value), c.expected) << c.value;
  }
  EXPECT_EQ(numberText(1), " 1");
  EXPECT_EQ(numberText(12), " 12");
}

}  // namespace
}  // namespace picture
