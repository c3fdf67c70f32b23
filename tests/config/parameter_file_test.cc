#include "config/parameter_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/help_texts.h"
#include "platform/files.h"

namespace config {
namespace {

// The values differ from what a repair or a rejection would leave, such as port 2, which a
// repaired port never becomes. A change here needs the same change in the golden file.
ParameterSet knownSet() {
  ParameterSet p;
  p.comPort = 2;
  p.orientationRead = {12, 0, 12, 90};
  p.orientation = {12, 0, 12, 90};
  p.specimenVolume = 10.5f;
  p.calStdMagnetization = 9.87f;
  p.calStdVolume = 10.2f;
  p.holderType = 0;
  p.specimenType = 1;
  p.rotationSpeed = 0;
  p.gainHigh = 6.8f;
  p.phaseHigh = -38.0f;
  p.gainLow = 72.0f;
  p.phaseLow = 72.0f;
  p.holderStd = {1.234e-5f, -5.6e-6f};
  p.holderAuto = {{{1e-6f, -2e-6f}, {3.5e-7f, 0.0f}, {-1.25e-5f, 9.99999e-6f}}};
  // These repeat gainHigh and phaseHigh because rotationSpeed is 0 and the parser derives gain and
  // phase from the speed. With other values the comparisons after reading would fail.
  p.gain = 6.8f;
  p.phase = -38.0f;
  return p;
}

std::string goldenText() {
  // The path is built from __FILE__, which may be relative to the directory of the build. It then
  // resolves only while the current directory is unchanged, so call this before changing
  // directories.
  std::filesystem::path golden =
      std::filesystem::path(__FILE__).parent_path() / "golden" / "PARVX3.CFG";
  std::string text;
  std::string err;
  // EXPECT rather than ASSERT, since an ASSERT can only be used in a function returning void.
  // After a failure the caller goes on with whatever text holds.
  EXPECT_TRUE(platform::readWholeFile(golden.string(), 1 << 20, &text, &err)) << err;
  return text;
}

// Compares floats exactly, without a tolerance, so a set passes only if reading restores the same
// bits of value. A new field of ParameterSet has to be added here, or the tests that nothing of a
// refused file is taken will not notice it.
bool sameSet(const ParameterSet& a, const ParameterSet& b) {
  return a.comPort == b.comPort && a.orientationRead == b.orientationRead &&
         a.orientation == b.orientation && a.specimenVolume == b.specimenVolume &&
         a.calStdMagnetization == b.calStdMagnetization && a.calStdVolume == b.calStdVolume &&
         a.holderType == b.holderType && a.specimenType == b.specimenType &&
         a.rotationSpeed == b.rotationSpeed && a.gainHigh == b.gainHigh &&
         a.phaseHigh == b.phaseHigh && a.gainLow == b.gainLow && a.phaseLow == b.phaseLow &&
         a.holderStd == b.holderStd && a.holderAuto == b.holderAuto && a.gain == b.gain &&
         a.phase == b.phase;
}

struct Parsed {
  bool ok = false;
  ParameterSet p;
  bool manipulatorReady = false;
  bool orientationIllegal = false;
  std::string err;
};

// Starts from a default ParameterSet, so no orientation has been accepted before. Tests that need
// other values in place beforehand fill a Parsed themselves and call parseParameterText directly.
Parsed parse(std::string_view text) {
  Parsed r;
  r.ok = parseParameterText(text, &r.p, &r.manipulatorReady, &r.orientationIllegal, &r.err);
  return r;
}

// The lines of text without their CR LF.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t end;
  // Splits only at a full CR LF. For "a\r\nb\r\n" the pieces start at 0 and 3 and start ends at 6,
  // the size of the text; anything left over trips the check below.
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// The known file with line n (1..13) replaced.
std::string withLine(int n, const std::string& line) {
  // The replacement is put in as given, so it may be longer, shorter or hold a lone CR. The other
  // twelve lines stay valid, which ties an error to the replaced line or to its effect on the next
  // one.
  std::vector<std::string> lines = linesOf(parameterFileText(knownSet()));
  lines[static_cast<size_t>(n - 1)] = line;
  std::string text;
  for (const std::string& l : lines) {
    text += l + "\r\n";
  }
  return text;
}

TEST(ParameterSet, ChoicesOfTheStoredValues) {
  const struct {
    float stored;
    HolderType holder;
    SpecimenShape shape;
    RotationSpeed speed;
  } cases[] = {
      {0, HolderType::kAuto, SpecimenShape::kCylinder, RotationSpeed::kHigh},
      {1, HolderType::kSemiAuto, SpecimenShape::kCube, RotationSpeed::kLow},
      {2, HolderType::kManual, SpecimenShape::kCylinder, RotationSpeed::kHigh},
      // A value that is none of the choices, as the panel takes it.
      {0.5f, HolderType::kManual, SpecimenShape::kCylinder, RotationSpeed::kHigh},
      {7, HolderType::kManual, SpecimenShape::kCylinder, RotationSpeed::kHigh},
  };
  for (const auto& c : cases) {
    ParameterSet p;
    p.holderType = c.stored;
    p.specimenType = c.stored;
    p.rotationSpeed = c.stored;
    EXPECT_EQ(holderTypeOf(p), c.holder) << c.stored;
    EXPECT_EQ(specimenShapeOf(p), c.shape) << c.stored;
    EXPECT_EQ(rotationSpeedOf(p), c.speed) << c.stored;
  }
  ParameterSet p;
  setHolderType(p, HolderType::kManual);
  setSpecimenShape(p, SpecimenShape::kCube);
  setRotationSpeed(p, RotationSpeed::kLow);
  EXPECT_EQ(p.holderType, 2);
  EXPECT_EQ(p.specimenType, 1);
  EXPECT_EQ(p.rotationSpeed, 1);
}

TEST(ParameterFile, WritesTheGoldenFile) {
  EXPECT_EQ(parameterFileText(knownSet()), goldenText());
}

TEST(ParameterFile, LineLayout) {
  std::vector<std::string> lines = linesOf(parameterFileText(knownSet()));
  ASSERT_EQ(lines.size(), 13u);
  // Three characters of number and 26 blanks fill indexes 0 to 28, so the comment starts at index
  // 29, which is column 30 counted from 1. Its 45 characters bring the line to 74.
  EXPECT_EQ(lines[0], std::string("  2") + std::string(26, ' ') +
                          "Serial Communication Port Number [ 1 / 2 ]   ");
  for (const std::string& line : lines) {
    // Comment in columns 30..74.
    EXPECT_EQ(line.size(), 74u) << line;
    EXPECT_NE(line[29], ' ') << line;
    EXPECT_EQ(line[28], ' ') << line;
  }
  EXPECT_EQ(lines[7].substr(0, 27), "  6.80000E+00 -3.80000E+01 ");
}

TEST(ParameterFile, ReadsTheGoldenFileBack) {
  Parsed r = parse(goldenText());
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_TRUE(sameSet(r.p, knownSet()));
  EXPECT_FALSE(r.orientationIllegal);
  EXPECT_FALSE(r.manipulatorReady);
  EXPECT_EQ(parameterFileText(r.p), goldenText());
}

TEST(ParameterFile, RepairsOnReading) {
  // The member pointer lets one loop check different fields. A port of 3, 0 or 1.5 becomes 1, and
  // a whole holder type outside 0 to 2 becomes 2; neither makes the file damaged. Fractional
  // holder types are refused instead, see ValuesAreCheckedAgainstTheirFields.
  const struct {
    int line;
    const char* text;
    float ParameterSet::*field;
    float expected;
  } cases[] = {
      {1, "  3", &ParameterSet::comPort, 1},
      {1, "  0", &ParameterSet::comPort, 1},
      {1, "  2", &ParameterSet::comPort, 2},
      {1, "  1.5", &ParameterSet::comPort, 1},
      {5, "  7", &ParameterSet::holderType, 2},
      {5, " -1", &ParameterSet::holderType, 2},
      {5, "  1", &ParameterSet::holderType, 1},
      // A specimen volume outside its range is asked for again by the main loop.
      {3, "  0.00", &ParameterSet::specimenVolume, 0},
  };
  for (const auto& c : cases) {
    Parsed r = parse(withLine(c.line, std::string(c.text) + " comment"));
    ASSERT_TRUE(r.ok) << c.text << ": " << r.err;
    EXPECT_EQ(r.p.*c.field, c.expected) << "line " << c.line << " \"" << c.text << "\"";
  }
  // The repaired port is what the next write stores.
  Parsed r = parse(withLine(1, "  3 comment"));
  EXPECT_EQ(linesOf(parameterFileText(r.p))[0].substr(0, 4), "  1 ");
}

TEST(ParameterFile, SemiAutoHolderSetsManipulatorReady) {
  // Holder type 1 alone raises the flag. The value 2, which is also what an out-of-range type is
  // repaired to, leaves it down.
  EXPECT_TRUE(parse(withLine(5, "  1 x")).manipulatorReady);
  EXPECT_FALSE(parse(withLine(5, "  0 x")).manipulatorReady);
  EXPECT_FALSE(parse(withLine(5, "  2 x")).manipulatorReady);
}

TEST(ParameterFile, SpeedChoosesGainAndPhase) {
  const struct {
    const char* speed;
    float gain;
    float phase;
  } cases[] = {
      {"  0", 6.8f, -38.0f},
      {"  1", 72.0f, 72.0f},
  };
  for (const auto& c : cases) {
    Parsed r;
    r.p.gain = 1.5f;
    r.p.phase = 2.5f;
    std::string text = withLine(7, std::string(c.speed) + " x");
    r.ok = parseParameterText(text, &r.p, &r.manipulatorReady, &r.orientationIllegal, &r.err);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.p.gain, c.gain) << c.speed;
    EXPECT_EQ(r.p.phase, c.phase) << c.speed;
  }
  // An uncalibrated high speed shows as gain 1 whatever the low speed has.
  Parsed r = parse(withLine(8, "  1.00000E+00 -3.80000E+01 x"));
  EXPECT_EQ(r.p.gain, 1.0f);
}

TEST(ParameterFile, OrientationCheck) {
  // The accepted rows have 3, 6, 9 or 12 in the first and third place and 0 or 90 in the second
  // and fourth. Each refused row breaks this at least once, for example 89 instead of 90, or 0 in
  // the first place.
  const struct {
    std::array<float, 4> read;
    bool valid;
  } cases[] = {
      {{12, 0, 12, 90}, true}, {{3, 90, 6, 0}, true},    {{9, 0, 9, 0}, true},
      {{6, 45, 6, 0}, false},  {{13, 0, 12, 0}, false},  {{4, 0, 12, 0}, false},
      {{2, 0, 3, 0}, false},   {{12, 0, 12, 89}, false}, {{0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    ParameterSet p;
    // The accepted orientation starts with values that no row reads, so a row that is taken and a
    // row that leaves it alone give different results.
    p.orientation = {6, 90, 6, 90};
    p.orientationRead = c.read;
    bool illegal = !c.valid;
    checkOrientation(p, &illegal);
    EXPECT_EQ(illegal, !c.valid) << c.read[0] << " " << c.read[1] << " " << c.read[2] << " "
                                 << c.read[3];
    std::array<float, 4> expected = c.valid ? c.read : std::array<float, 4>{6, 90, 6, 90};
    EXPECT_EQ(p.orientation, expected);
  }
}

TEST(ParameterFile, IllegalOrientationKeepsTheAcceptedOneForWriting) {
  // An angle of 45 is a readable number, so the file as a whole is accepted. The fault is reported
  // by the flag alone, and orientationRead keeps the numbers as they stood in the file.
  Parsed r = parse(withLine(2, "  6   45    6    0 Orientation"));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_TRUE(r.orientationIllegal);
  EXPECT_EQ(r.p.orientationRead, (std::array<float, 4>{6, 45, 6, 0}));
  // Never accepted: zeros are written.
  EXPECT_EQ(linesOf(parameterFileText(r.p))[1].substr(0, 18), "  0    0    0    0");
}

TEST(ParameterFile, DamagedFiles) {
  const std::string good = parameterFileText(knownSet());
  std::string junk = good;
  junk.replace(junk.find("10.50"), 5, std::string("\x01\x00\xff\x7f", 4) + "5");
  const struct {
    const char* name;
    std::string text;
    const char* err;
  } cases[] = {
      {"empty", "", "line 1: the file ends early"},
      {"letters for a number", withLine(3, " ten.5 Specimen Volume"),
       "line 3: a number does not read"},
      {"binary junk", junk, "line 3: a number does not read"},
      {"huge value", withLine(8, "  1E400 -3.80000E+01 x"),
       "line 8: a number is too large to be stored"},
      {"above the float range", withLine(9, "  3.5E+38 1 x"),
       "line 9: a number is too large to be stored"},
      {"missing exponent digits", withLine(10, "  1.23E -5.6E-06 x"),
       "line 10: a number does not read"},
      {"lone CR", withLine(4, "  9.87   10.20 a\rb"),
       "line 4: a line does not end with CR LF or LF"},
      {"comment with a comma", withLine(3, " 10.50 Specimen Volume, ccm"),
       "line 4: a number does not read"},
      {"too few lines", good.substr(0, good.find("  6.80000E+00")), "line 8: the file ends early"},
      {"number cut by the end", good.substr(0, good.rfind("9.99999E-06") + 8),
       "line 13: a number does not read"},
      {"empty number item", withLine(4, "  9.87 , , x"), "line 4: a number does not read"},
  };
  for (const auto& c : cases) {
    Parsed r;
    r.p = knownSet();
    r.p.comPort = 1;
    ParameterSet before = r.p;
    r.ok = parseParameterText(c.text, &r.p, &r.manipulatorReady, &r.orientationIllegal, &r.err);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // Nothing of a damaged file is taken.
    EXPECT_TRUE(sameSet(r.p, before)) << c.name;
  }
}

// Values that the reading repairs, as the panel and the main loop would take them,
// instead of refusing the file; the repaired value is the one written back.
TEST(ParameterFile, OutOfFieldValuesAreRepairedNotRefused) {
  const struct {
    int line;
    const char* text;
    float ParameterSet::*field;
    float expected;
  } cases[] = {
      // A holder type between 0 and 2 that is none of them: Manual, as the panel
      // takes any type but 0 and 1.
      {5, "  1.5 x", &ParameterSet::holderType, 2},
      {5, "  0.5 x", &ParameterSet::holderType, 2},
      {5, "  2 x", &ParameterSet::holderType, 2},
      {5, "  0 x", &ParameterSet::holderType, 0},
      // Specimen type and speed other than 0 and 1: 0, as the panel shows them.
      {6, "  7 x", &ParameterSet::specimenType, 0},
      {6, "  0.5 x", &ParameterSet::specimenType, 0},
      {6, " -1 x", &ParameterSet::specimenType, 0},
      {6, "  1 x", &ParameterSet::specimenType, 1},
      {7, "  5 x", &ParameterSet::rotationSpeed, 0},
      {7, "  0.5 x", &ParameterSet::rotationSpeed, 0},
      {7, "  2 x", &ParameterSet::rotationSpeed, 0},
      {7, "  1 x", &ParameterSet::rotationSpeed, 1},
      // A gain of 0 or below: that speed is not calibrated (gain 1).
      {8, "  0.00000E+00 -3.80000E+01 x", &ParameterSet::gainHigh, 1},
      {8, " -6.80000E+00 -3.80000E+01 x", &ParameterSet::gainHigh, 1},
      {9, "  0 72 x", &ParameterSet::gainLow, 1},
      {9, " -1E-30 72 x", &ParameterSet::gainLow, 1},
      {8, "  1.00000E-30  0 x", &ParameterSet::gainHigh, 1e-30f},
      // A volume of the standard not above 0 is read as it stands; the main loop
      // asks for the standard.
      {4, "  9.87    0.00 x", &ParameterSet::calStdVolume, 0},
      {4, "  9.87   -1 x", &ParameterSet::calStdVolume, -1},
      {4, "  9.87    0.004 x", &ParameterSet::calStdVolume, 0.004f},
  };
  for (const auto& c : cases) {
    const std::string where = "line " + std::to_string(c.line) + " \"" + c.text + "\"";
    Parsed r = parse(withLine(c.line, c.text));
    ASSERT_TRUE(r.ok) << where << ": " << r.err;
    EXPECT_EQ(r.p.*c.field, c.expected) << where;
    EXPECT_EQ(r.manipulatorReady, r.p.holderType == 1) << where;
    // What is written is what was taken, and it reads back to the same.
    Parsed again = parse(parameterFileText(r.p));
    ASSERT_TRUE(again.ok) << where << ": " << again.err;
    EXPECT_EQ(parameterFileText(again.p), parameterFileText(r.p)) << where;
  }
}

TEST(ParameterFile, RepairedSpeedTakesTheHighSpeedPair) {
  Parsed r = parse(withLine(7, "  5 x"));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.p.gain, 6.8f);
  EXPECT_EQ(r.p.phase, -38.0f);
  // A gain of 0 for the current speed asks for a calibration: gain 1.
  r = parse(withLine(8, "  0.00000E+00 -3.80000E+01 x"));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.p.gain, 1.0f);
  EXPECT_EQ(linesOf(parameterFileText(r.p))[7].substr(0, 13), "  1.00000E+00");
}

TEST(ParameterFile, StandardVolumeIsUsableWhenItsFieldWritesItAboveZero) {
  const struct {
    float volume;
    bool usable;
  } cases[] = {
      {10.2f, true}, {0.01f, true}, {0.006f, true}, {0.0049f, false}, {0.004f, false},
      {0, false},    {-1, false},   {1e-5f, false}, {999.99f, true},  {1000, true},
  };
  for (const auto& c : cases) {
    ParameterSet p = knownSet();
    p.calStdVolume = c.volume;
    EXPECT_EQ(standardVolumeUsable(p), c.usable) << c.volume;
  }
}

// A standard volume that is taken is written so that the next start takes it too.
TEST(ParameterFile, TakenStandardVolumeReadsBackFromTheWrittenFile) {
  for (const char* volume : {"0.005", "0.0051", "0.01", "1E-2", "10.2", "999.99", "1000"}) {
    Parsed first = parse(withLine(4, std::string("  9.87  ") + volume + " x"));
    ASSERT_TRUE(first.ok) << volume << ": " << first.err;
    if (!standardVolumeUsable(first.p)) {
      continue;  // asked for at start, not taken
    }
    Parsed again = parse(parameterFileText(first.p));
    EXPECT_TRUE(again.ok) << volume << ": " << again.err;
    EXPECT_TRUE(standardVolumeUsable(again.p)) << volume;
  }
}

TEST(ParameterFile, LinesAfterTheThirteenthArePassedOver) {
  const std::string good = parameterFileText(knownSet());
  const std::string cases[] = {
      good + "  1 another line\r\n",
      good + "x",
      good + "\r\n\r\n",
      good + "   \n",
      good + "\r",
      good + good,
      // A comma in the last comment: the rest of that line is comment too.
      withLine(13, " -1.25000E-05  9.99999E-06 Auto, P3"),
  };
  for (const std::string& text : cases) {
    Parsed r = parse(text);
    ASSERT_TRUE(r.ok) << text.substr(good.size() - 10) << ": " << r.err;
    EXPECT_TRUE(sameSet(r.p, knownSet()));
    // The next write has thirteen lines again.
    EXPECT_EQ(parameterFileText(r.p), good);
  }
}

TEST(ParameterFile, LinuxLineEndsReadLikeTheWrittenFile) {
  const std::string good = parameterFileText(knownSet());
  std::string lfOnly = good;
  // After the erase the next character has moved to index i, so the search goes on from i and not
  // from i + 1.
  for (size_t i = lfOnly.find('\r'); i != std::string::npos; i = lfOnly.find('\r', i)) {
    lfOnly.erase(i, 1);
  }
  // An editor's file: LF line ends, the comments gone, nothing after the last number.
  std::string bare;
  for (const std::string& line : linesOf(good)) {
    // The comment column counts from 1, so minus 2 gives the index just before the comment.
    // Searching back from there for a non-blank drops the comment and the padding: a first line of
    // "  2" and 26 blanks shrinks to its first three characters.
    bare += line.substr(0, line.find_last_not_of(' ', kCommentColumn - 2) + 1) + "\n";
  }
  bare.pop_back();
  // The third text keeps its comments but has no line end after the last one, so both a number and
  // a comment are tried as the very end of a file.
  for (const std::string& text : {lfOnly, bare, lfOnly.substr(0, lfOnly.size() - 1)}) {
    Parsed r = parse(text);
    ASSERT_TRUE(r.ok) << r.err << "\n" << text;
    EXPECT_TRUE(sameSet(r.p, knownSet()));
    // Written again, it is the CR LF file.
    EXPECT_EQ(parameterFileText(r.p), good);
  }
}

TEST(ParameterFile, TruncatedAtEveryLengthIsDamagedOrReadWhole) {
  const std::string good = goldenText();
  // The full length is left out, since that is the undamaged file. A refusal is right at any cut;
  // only the cuts that still read need a closer look.
  for (size_t n = 0; n < good.size(); ++n) {
    Parsed r = parse(good.substr(0, n));
    if (r.ok) {
      // Only a cut in the last number or its comment still reads: the end of the
      // text ends the last number as a line end would. Everything before it is
      // read whole.
      ASSERT_GT(n, good.rfind("9.99999E-06")) << "cut at " << n;
      ParameterSet p = r.p;
      // A cut last number can read as a different value: "9.99" without its exponent is 9.99 and
      // not 9.99999E-06. It is put back to the known value so that the comparison covers all the
      // other fields.
      p.holderAuto[2][1] = knownSet().holderAuto[2][1];
      EXPECT_TRUE(sameSet(p, knownSet())) << "cut at " << n;
    }
  }
}

TEST(ParameterFile, CommaEndsTheComment) {
  // The text after the comma starts the next line's numbers; with nothing but
  // blanks after it the next numbers come from the next line as usual.
  Parsed r = parse(withLine(3, " 10.50 Specimen Volume,   "));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_TRUE(sameSet(r.p, knownSet()));
  // Numbers after the comma are taken for line 4, which shifts the rest.
  r = parse(withLine(3, " 10.50 Specimen Volume, 7 8"));
  EXPECT_FALSE(r.ok);
  // Numbers may be separated by commas too.
  r = parse(withLine(4, "  9.5,10 x"));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.p.calStdMagnetization, 9.5f);
  EXPECT_EQ(r.p.calStdVolume, 10.0f);
}

TEST(ParameterFile, ReadsNumberForms) {
  const struct {
    const char* text;
    float expected;
  } cases[] = {
      {"  5", 5},
      {" +5", 5},
      {" .5", 0.5f},
      {" 5.", 5},
      {" 5E1", 50},
      {" 5D-1", 0.5f},
      {" -2.5e+00", -2.5f},
      // A value that overflowed its picture format reads back.
      {" %1234.50", 1234.5f},
      {" %-123", -123},
  };
  for (const auto& c : cases) {
    Parsed r = parse(withLine(3, std::string(c.text) + " Specimen Volume"));
    ASSERT_TRUE(r.ok) << c.text << ": " << r.err;
    EXPECT_EQ(r.p.specimenVolume, c.expected) << c.text;
  }
}

TEST(ParameterFile, AlwaysThirteenLines) {
  ParameterSet wide = knownSet();
  wide.specimenVolume = 123456.7f;
  wide.calStdMagnetization = -99999;
  wide.specimenType = 1e9f;
  wide.orientation = {1e6f, -1e6f, 12345, 90};
  ParameterSet zero;
  for (const ParameterSet& p : {knownSet(), wide, zero}) {
    std::string text = parameterFileText(p);
    EXPECT_EQ(linesOf(text).size(), 13u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 13);
  }
  // An overflowing value pushes its comment right and reads back; a specimen type
  // of 1e9 is written as it is and read as 0.
  Parsed r = parse(parameterFileText(wide));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.p.specimenVolume, 123456.7f);
  EXPECT_EQ(r.p.calStdMagnetization, -99999);
  EXPECT_EQ(r.p.specimenType, 0);
}

TEST(ParameterFile, RoundTrip) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> any(-50, 50);
  for (int i = 0; i < 200; ++i) {
    ParameterSet p = knownSet();
    // Rounded to the two decimals the file holds, as further digits would be lost in writing.
    p.specimenVolume = std::round(any(rng) * 100) / 100;
    p.gainHigh = std::fabs(any(rng)) + 1e-3f;
    p.phaseLow = any(rng) * 1e-7f;
    p.holderAuto[1][0] = any(rng) * 1e-6f;
    Parsed r = parse(parameterFileText(p));
    ASSERT_TRUE(r.ok) << r.err;
    // Written again, the text is the same: what is read is what was written.
    EXPECT_EQ(parameterFileText(r.p), parameterFileText(p));
  }
}

TEST(ParameterFile, RandomMutationsNeverCrash) {
  const std::string good = goldenText();
  // Made of the characters the parser treats specially, plus a letter, a NUL and a byte above 127.
  // Below, sizeof minus 1 leaves out only the closing NUL, so the one inside the array can still
  // be drawn.
  const char alphabet[] = " ,.+-%E0123456789\r\nx\x00\xff";
  std::mt19937 rng(99);
  int readable = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    // The test for an empty text protects the remainder by text.size() below from a division by
    // zero, as erasing takes up to eight characters at a time.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = rng() % text.size();
      char c = alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 3) {
      case 0:
        text[at] = c;
        break;
      case 1:
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
        break;
      default:
        text.erase(at, 1 + rng() % 8);
        break;
      }
    }
    Parsed r = parse(text);
    if (r.ok) {
      ++readable;
      // Whatever the parser accepts must also be writable in the fixed layout, and each refusal
      // must come with a message.
      EXPECT_EQ(linesOf(parameterFileText(r.p)).size(), 13u);
    } else {
      EXPECT_FALSE(r.err.empty());
    }
  }
  // Without this the test would also pass if the parser refused every text.
  EXPECT_GT(readable, 0);
}

TEST(HelpTexts, TableOfFiftyCharacters) {
  // Each entry is padded to the same width, even the blank one at 16, while an index outside the
  // table gives an empty string. As 23 is empty, the table ends at 22 at the latest.
  for (int i = 0; i < kHelpTextCount; ++i) {
    EXPECT_EQ(helpText(i).size(), 50u) << i;
  }
  EXPECT_EQ(helpText(0).substr(0, 22), "F1 - MEASURING ROUTINE");
  EXPECT_EQ(helpText(16), std::string(50, ' '));
  EXPECT_EQ(helpText(5), "F6 - Calibration Standard Magnetization and Volume");
  EXPECT_EQ(helpText(21).substr(5, 33), "Specimen Type: 0-Cylinder  1-Cube");
  EXPECT_EQ(helpText(23), "");
  EXPECT_EQ(helpText(-1), "");
}

// The file functions on a console, in a directory of their own.
// The file of the current directory: missing, damaged, written and read back.
class ParameterFileInDirectory : public ::testing::Test {
 protected:
  ParameterFileInDirectory() {
    saved_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("parameter_file_test_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ParameterFileInDirectory() override {
    std::filesystem::current_path(saved_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path saved_;
  std::filesystem::path dir_;
};

TEST_F(ParameterFileInDirectory, MissingDamagedWrittenAndReadBack) {
  ParameterSet p = knownSet();
  bool ready = false;
  bool illegal = false;
  std::string damage = "x";
  EXPECT_FALSE(readParameterFile(p, &ready, &illegal, &damage));
  EXPECT_EQ(damage, "");
  EXPECT_TRUE(sameSet(p, knownSet()));

  std::string err;
  ASSERT_TRUE(writeParameterFile(knownSet(), &err)) << err;
  ParameterSet q;
  ASSERT_TRUE(readParameterFile(q, &ready, &illegal, &damage)) << damage;
  EXPECT_TRUE(sameSet(q, knownSet()));

  ASSERT_TRUE(platform::replaceFileAtomically(kParameterFileName,
                                              withLine(7, "  fast Speed of Rotation"), &err));
  EXPECT_FALSE(readParameterFile(q, &ready, &illegal, &damage));
  EXPECT_EQ(damage, "line 7: a number does not read");

  std::filesystem::remove(kParameterFileName);
  std::filesystem::create_directory(kParameterFileName);
  EXPECT_FALSE(writeParameterFile(knownSet(), &err));
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace config
