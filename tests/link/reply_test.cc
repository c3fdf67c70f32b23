#include "link/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ilink {
namespace {

constexpr const char* kTypical = "GR4M* +0184 +1367 A4| 0.1%";

TEST(Reply, MeasurementReplies) {
  struct Case {
    const char* reply;
    float rangeDigit;
    float first;
    float second;
  };
  const std::vector<Case> cases = {
      {kTypical, 4, 1.84f, 13.67f},
      {"GR5M* -0224 -0049 A5| 0.1%", 5, -22.4f, -4.9f},
      {"GR6M* +0184 -1367 A6 0.1%", 6, 184, -1367},
      {"GR0M* +0184 +1367 A0| 0.1%", 0, 0.000184f, 0.001367f},
      // The answer to "?" and a repetition without the bar; the fields count from "*".
      {"R* +0001 +9999 M3", 3, 0.001f, 9.999f},
      {"xx#E* +0010 +0020 A2|", 2, 0.001f, 0.002f},
      {"GR6M* -0000 +0000 M6", 6, 0, 0},
      {"GR6M* -9999 +9999 a6", 6, -9999, 9999},
  };
  for (const Case& c : cases) {
    ParsedReply p = parseMeasurementReply(c.reply);
    EXPECT_FALSE(p.formatError) << c.reply;
    EXPECT_FLOAT_EQ(p.rangeDigit, c.rangeDigit) << c.reply;
    EXPECT_FLOAT_EQ(p.firstReading, c.first) << c.reply;
    EXPECT_FLOAT_EQ(p.secondReading, c.second) << c.reply;
  }
}

TEST(Reply, NotMeasurementReplies) {
  struct Case {
    std::string reply;
    bool instrumentError;
  };
  const std::vector<Case> cases = {
      {"Ok", false},
      {"Normal time", false},
      {"", false},
      {"*", false},
      {"GR4M*+0184 +1367 A4| 0.1%", false},  // no blank after "*"
      {"GR4M#E OVERFLOW", true},
      {"GR4M#E* OVER", true},                 // "#E" is told even when the layout is cut
      {"GR4M* +0184 +1367 A7| 0.1%", false},  // range digit 7
      {"GR4M* +0184 +1367 A9| 0.1%", false},
      {"GR4M* +0184 +1367 A-| 0.1%", false},
      {"GR4M* +0184 +1367 A | 0.1%", false},
      {"GR4M* +01x4 +1367 A4| 0.1%", false},  // a value that is no number
      {"GR4M* +0184 ++367 A4| 0.1%", false},
      {"GR4M* +0184 +inf6 A4| 0.1%", false},
      {"GR4M* +0184 1e+03 A4| 0.1%", false},
      {"GR4M* +0184       A4| 0.1%", false},
      {std::string("GR4M* +01\0"
                   "4 +1367 A4| 0.1%",
                   26),
       false},
      {"GR4M* +0184 +1367 A", false},  // cut before the range digit
      // Value fields that are not a sign and four digits.
      {"GR4M* -01.4 +1367 A4", false},
      {"GR4M*  1.84 +1367 A4", false},
      {"GR4M* 99999 99999 A6", false},
      {"GR4M* +0184 99999 A6", false},
      {"GR4M*  +184 +1367 A4", false},
      {"GR4M* +184  +1367 A4", false},
      {"GR4M* +0184 +1367  4", false},
      {"G*  +12   -3   A6", false},
      {"GR4M* -+184 +1367 A4", false},
      {"GR4M* +0184 +-367 A4", false},
      {"GR4M* +0184 + 367 A4", false},
      // Separators that are not blanks, a range letter out of its place.
      {"GR4M* +0184x+1367xx4", false},
      {"GR4M* +0184\t+1367 A4", false},
      {"GR4M* +0184 +1367xA4", false},
      {"GR4M* +0184 +1367 44", false},
      {"GR4M* +0184 +1367 *4", false},
      {"GR4M* +0184 +1367 \xc1"
       "4",
       false},
  };
  for (const Case& c : cases) {
    ParsedReply p = parseMeasurementReply(c.reply);
    EXPECT_TRUE(p.formatError) << '"' << c.reply << '"';
    EXPECT_EQ(p.instrumentError, c.instrumentError) << '"' << c.reply << '"';
    EXPECT_EQ(p.firstReading, 0) << '"' << c.reply << '"';
    EXPECT_EQ(p.secondReading, 0) << '"' << c.reply << '"';
  }
}

TEST(Reply, TruncatedAtEveryLengthIsAFormatError) {
  const std::string full = kTypical;
  // The range digit is character 20; anything shorter holds no measurement.
  for (std::size_t n = 0; n < full.size(); ++n) {
    ParsedReply p = parseMeasurementReply(full.substr(0, n));
    EXPECT_EQ(p.formatError, n < 20) << "length " << n;
  }
}

TEST(Reply, FlippedByteInAFieldIsAFormatError) {
  const std::string full = kTypical;
  // Characters of the two values, the blanks after "*" and between the fields, and
  // the range digit.
  for (std::size_t i : {5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 19u}) {
    std::string bad = full;
    bad[i] = 'Z';
    EXPECT_TRUE(parseMeasurementReply(bad).formatError) << bad;
  }
  // Bytes the parser does not read leave the readings as they are; the range letter
  // is any letter.
  for (std::size_t i : {0u, 1u, 2u, 3u, 18u, 20u, 21u, 25u}) {
    std::string other = full;
    other[i] = 'Z';
    ParsedReply p = parseMeasurementReply(other);
    EXPECT_FALSE(p.formatError) << other;
    EXPECT_FLOAT_EQ(p.firstReading, 1.84f) << other;
  }
}

TEST(Reply, Timeouts) {
  struct Case {
    const char* command;
    float timeBase;
    float speed;
    float expected;
  };
  const std::vector<Case> cases = {
      {"g", 880, 0, 15 + 880.0f / 87},  // about 25.1 s
      {"g", 440, 0, 15 + 440.0f / 87},
      {"g", 1760, 0, 15 + 1760.0f / 87},  // about 35.2 s
      {"g", 880, 1, 15 + 880.0f / 32},    // 42.5 s
      {"g", 440, 1, 15 + 440.0f / 32},
      {"g", 1760, 1, 70},
      {"i", 880, 0, 60},
      {"y", 880, 1, 25},
      {"o", 880, 0, 10},
      {"t", 880, 0, 10},
      {"r", 880, 0, 7},
      {"w", 1760, 1, 7},
      {"a", 1760, 1, 3},
      {"?", 880, 0, 3},
      {"h", 880, 0, 3},
      {"@", 880, 0, 3},
      {"\x1a", 880, 0, 3},
      {"\x1b", 880, 0, 3},
      {"G", 1760, 1, 3},
      {"", 880, 0, 3},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(replyTimeout(c.command, c.timeBase, c.speed), c.expected)
        << "command \"" << c.command << "\" timeBase " << c.timeBase << " speed " << c.speed;
  }
  EXPECT_NEAR(replyTimeout("g", 880, 0), 25.1f, 0.05f);
  EXPECT_NEAR(replyTimeout("g", 1760, 0), 35.2f, 0.05f);
}

}  // namespace
}  // namespace ilink
