/*
 * Checks the IARM table in its three forms: the text of IARM6.TMP, the line of a .DAT file and the
 * table on the screen. The line functions are compared with worked examples, and the IarmTest
 * fixture then gives a test a fresh directory in which tables are written, parsed and compared
 * again. storeIarmRow joins these steps: it puts a step into the current row, rewrites IARM6.TMP
 * and, once the specimen is finished, asks whether to save. IarmSaveTest starts just before that
 * question. The last test kills a saving child process and compares its files with what it had
 * reported.
 */
#include "orvik/iarm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>

#include "orvik/file_layouts.h"
#include "platform/files.h"
#include "tests/support/console_fixture.h"

namespace orvik {
namespace {

// mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and not a
// literal. On failure the result is an empty string, which SetUp asserts against before a path is
// built on it.
std::string makeTempDir() {
  char pattern[] = "/tmp/vx3-iarm-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir == nullptr ? std::string() : std::string(dir);
}

// In the order x, y, z, modulus, declination, inclination. The components need rounding to four
// digits, 0.0012345 to 12.35E-04, and the angles to whole degrees, 86.9 to 87.
const IarmRow kExampleRow{0.0012345f, -0.0006789f, 0.025f, 0.025041f, 331.2f, 86.9f};

TEST(IarmRowLine, MatchesWorkedExample) {
  std::string line = iarmRowLine(1, kExampleRow);
  EXPECT_EQ(line, " 1   12.35E-04 -67.89E-05  25.00E-03  25.04E-03   331   87");
  EXPECT_EQ(line.size(), kIarmRowLineLength);
}

TEST(DatLine, ModeDBeginsWithWorkedExample) {
  IarmTable table;
  table.specimenName = "SPEC01";
  table.directField = 50;
  // The .DAT line has its fields in tesla: the 50 uT direct field becomes 500E-07 and the 100 mT
  // alternating field 100E-03.
  table.alternatingField = 100;
  table.rows[0] = kExampleRow;
  std::string line = datLine(table, 4);
  EXPECT_EQ(line.rfind("SPEC01, 500E-07, 100E-03, 12.35E-04,-67.89E-05, 25.00E-03,", 0), 0u)
      << line;
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  // Name, two fields and nine values.
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11);
}

// Rows 1 and 2 hold +1 and -1 in x, and half their difference is (1 - (-1)) / 2 = 1, written
// 10.00E-01. A mean of the pair would give 0, so the opposite signs tell the two apart. The pairs
// have bases 1, 2 and 3, which shows a pair that is out of order.
TEST(DatLine, ModeCHalfDifferencesOfPairs) {
  IarmTable table;
  table.specimenName = "S";
  table.directField = 50;
  table.alternatingField = 100;
  for (int r = 0; r < 6; ++r) {
    float sign = r % 2 == 0 ? 1.0f : -1.0f;
    float base = static_cast<float>(r / 2 + 1);
    table.rows[static_cast<std::size_t>(r)] = {
        sign * base, sign * 2 * base, sign * 3 * base, 1, 0, 0};
  }
  EXPECT_EQ(datLine(table, 3),
            "S, 500E-07, 100E-03, 10.00E-01, 20.00E-01, 30.00E-01, 20.00E-01, 40.00E-01,"
            " 60.00E-01, 30.00E-01, 60.00E-01, 90.00E-01\r\n");
}

// Rows filled for each mode, the flags they give and the direction that follows.
// A complete table comes back as the last save left it: every direction done and
// direction 1 next, not the last direction once more.
struct ModeCase {
  int mode;
  // Rows count from 1 here, as do the directions in doneFlags; the test takes one off for the
  // array index.
  std::vector<int> filledRows;
  std::vector<int> doneFlags;
  int next;
  bool complete = false;
};
// In modes 1 and 3 direction k fills row k, up to 12 and 6 directions. In modes 2 and 4 it fills
// row 2k - 1, so rows 1, 3 and 5 mean directions 1, 2 and 3; mode 2 has six directions and mode 4
// has three.
const ModeCase kModeCases[] = {
    {1, {1, 2, 3, 4}, {1, 2, 3, 4}, 5},
    {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1, true},
    {2, {1, 3, 5}, {1, 2, 3}, 4},
    {2, {1, 3, 5, 7, 9, 11}, {1, 2, 3, 4, 5, 6}, 1, true},
    {3, {1, 2, 3}, {1, 2, 3}, 4},
    {3, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 6},
    {3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 1, true},
    {4, {1, 3}, {1, 2}, 3},
    {4, {1, 3, 5}, {1, 2, 3}, 1, true},
};

class IarmTest : public testing_support::ConsoleFixture {
 protected:
  // The directory is new, so IARM6.TMP does not exist when a test begins; a test that needs one
  // writes it first.
  void SetUp() override {
    dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    table.tempPath = dir + "/IARM6.TMP";
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  // A failed ASSERT leaves this helper but not the test that called it.
  void writeFile(const std::string& path, const std::string& data) {
    std::string err;
    ASSERT_TRUE(platform::replaceFileAtomically(path, data, &err)) << err;
  }
  // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
  // After a failed read the test goes on with whatever data holds.
  std::string readAll(const std::string& path) {
    std::string data;
    std::string err;
    EXPECT_TRUE(platform::readWholeFile(path, 1 << 20, &data, &err)) << err;
    return data;
  }
  bool screenHas(std::string_view text) { return screenDump().find(text) != std::string::npos; }
  std::string dir;
  IarmTable table;
  RunState state;
  DataFileSet set;
};

TEST_F(IarmTest, RoundTripForEachMode) {
  for (const ModeCase& c : kModeCases) {
    IarmTable written;
    written.tempPath = table.tempPath;
    written.specimenName = "ROCK7";
    written.directField = 250;
    written.alternatingField = 80;
    for (int r : c.filledRows) {
      // Values grow with the row number, so a row read back into the wrong place does not match.
      // Row 3, for instance, has x = 0.003705 and declination 30.
      float v = static_cast<float>(r);
      written.rows[static_cast<std::size_t>(r - 1)] = {v * 0.001235f, -v * 0.0025f, 0.5f,
                                                       1.25f,         v * 10,       -45};
    }
    ASSERT_TRUE(writeIarmTemp(con, written, c.mode));
    IarmTable back;
    // A new table and a new RunState, so that mode, flags and next direction can come from nothing
    // but the file. The flags in the written table are left unset: those read back have to follow
    // from the filled rows.
    back.tempPath = table.tempPath;
    RunState r2;
    readIarmTemp(con, back, r2);
    // Four significant digits are kept: the file written again is the same file.
    EXPECT_EQ(iarmTempText(back, c.mode), iarmTempText(written, c.mode)) << "mode " << c.mode;
    for (std::size_t r = 0; r < 12; ++r) {
      EXPECT_NEAR(back.rows[r].x, written.rows[r].x, 1E-5) << "mode " << c.mode << " row " << r;
      // Exact, unlike x, because 1.25 and 0 lose nothing when written with four digits.
      EXPECT_EQ(back.rows[r].modulus, written.rows[r].modulus);
    }
    EXPECT_EQ(back.specimenName, "ROCK7");
    EXPECT_EQ(back.directField, 250);
    EXPECT_EQ(back.alternatingField, 80);
    EXPECT_EQ(r2.magnetizingMode, c.mode);
    EXPECT_EQ(back.iarmDataPresent, 1);
    std::array<int, 12> flags{};
    for (int k : c.doneFlags) {
      flags[static_cast<std::size_t>(k - 1)] = 1;
    }
    EXPECT_EQ(back.directionDone, flags) << "mode " << c.mode;
    EXPECT_EQ(r2.currentDirection, c.next) << "mode " << c.mode;
    EXPECT_EQ(r2.allDirectionsDone, c.complete) << "mode " << c.mode;
  }
}

TEST_F(IarmTest, MissingFileIsWrittenBlankAndReadBack) {
  // With no filled row to continue from, the direction already in state still moves on, from 3 to
  // 4.
  state.currentDirection = 3;
  table.directField = 40;
  readIarmTemp(con, table, state);
  std::string text = readAll(table.tempPath);
  // These 21 characters are the empty name line, the two fields and mode 1. The direct field of 40
  // that the table held before the call is kept in the blank file.
  EXPECT_EQ(text.substr(0, 21), "\r\n    40     0\r\n 1 \r\n");
  EXPECT_EQ(table.iarmDataPresent, 0);
  EXPECT_EQ(state.currentDirection, 4);
  EXPECT_EQ(bells(), 0);
}

// In mode 1 the even rows are antiparallel. 359.6 turned by 180 degrees is 179.6, which the row
// holds in whole degrees as 180, and the inclination changes sign. The components are not
// reversed: x stays 1.5 with exponent -3, that is 0.0015.
TEST_F(IarmTest, AntiparallelRowTurnsDeclination) {
  state.magnetizingMode = 1;
  table.currentRow = 2;
  SavedStep step;
  step.specimenName = "SPEC01";
  step.exponent = -3;
  step.meanX = 1.5f;
  step.modulus = 2;
  step.declination = 359.6f;
  step.inclination = 30;
  storeIarmRow(con, table, state, set, step);
  EXPECT_EQ(table.rows[1].declination, 180);
  EXPECT_EQ(table.rows[1].inclination, -30);
  EXPECT_FLOAT_EQ(table.rows[1].x, 0.0015f);
  EXPECT_FLOAT_EQ(table.rows[1].modulus, 0.002f);
  IarmTempContent content;
  std::string why;
  ASSERT_TRUE(parseIarmTemp(readAll(table.tempPath), &content, &why)) << why;
  EXPECT_EQ(content.rows[1].declination, 180);
  EXPECT_EQ(content.specimenName, "SPEC01");
}

// Row 3 is not an antiparallel row, so the declination is neither turned nor rounded in the table;
// rounding comes when the line is written.
TEST_F(IarmTest, ParallelRowKeepsDirection) {
  state.magnetizingMode = 2;
  table.currentRow = 3;
  SavedStep step;
  step.declination = 359.6f;
  step.inclination = 30;
  storeIarmRow(con, table, state, set, step);
  EXPECT_EQ(table.rows[2].declination, 359.6f);
  EXPECT_EQ(table.rows[2].inclination, 30);
}

TEST_F(IarmTest, TruncatedAtEveryLengthIsRefused) {
  table.specimenName = "SPEC01";
  table.rows[0] = kExampleRow;
  std::string text = iarmTempText(table, 1);
  IarmTempContent content;
  std::string why;
  ASSERT_TRUE(parseIarmTemp(text, &content, &why)) << why;
  // A cut inside the last number still reads as a number; every cut before the
  // last line's final field is refused with a reason.
  std::size_t lastLine = text.rfind("\r\n", text.size() - 3) + 2;
  // In a row line the modulus takes columns 36 to 46 and the angles follow, so even the longest
  // cut tried here, 39 characters into the last row, lacks both angles.
  for (std::size_t n = 0; n < lastLine + 40; ++n) {
    why.clear();
    EXPECT_FALSE(parseIarmTemp(text.substr(0, n), &content, &why)) << n;
    EXPECT_FALSE(why.empty()) << n;
  }
}

// The inclination's picture "#####" writes a value in (-0.5, 0) as "-0". Read
// back, "-0" stays a value that the picture writes as "-0" again, so a file
// read, written and read once more is the same file, and the table shown after
// a restart is the one shown before it.
TEST_F(IarmTest, InclinationBetweenMinusHalfAndZeroReadsBackAsWritten) {
  const struct {
    float inclination;
    const char* written;
  } cases[] = {
      {-0.10f, "   -0"}, {-0.49f, "   -0"}, {-0.6f, "   -1"},  {0.10f, "    0"},
      {0.0f, "    0"},   {-0.0f, "    0"},  {-89.6f, "  -90"}, {-1.2f, "   -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inclination);
    table.specimenName = "SPEC01";
    table.rows[0] = kExampleRow;
    table.rows[0].inclination = c.inclination;
    const std::string first = iarmTempText(table, 1);
    // Searching for " 1" alone would stop at the mode line, hence the first digits of x as well. A
    // row line is 58 characters and its inclination is the five from 53 on.
    const std::string line4 = first.substr(first.find(" 1   12.35"), 58);
    EXPECT_EQ(line4.substr(53), c.written);
    IarmTempContent content;
    std::string why;
    ASSERT_TRUE(parseIarmTemp(first, &content, &why)) << why;
    // parseIarmTemp fills an IarmTempContent while iarmTempText takes a table, so the fields are
    // carried over by hand before the text can be written again.
    IarmTable again;
    again.rows = content.rows;
    again.specimenName = content.specimenName;
    again.directField = content.directField;
    again.alternatingField = content.alternatingField;
    EXPECT_EQ(iarmTempText(again, content.magnetizingMode), first);
    EXPECT_GE(content.rows[0].inclination, -90.0f);
    EXPECT_LE(content.rows[0].inclination, 0.5f);
  }
  // A file written by hand with "-.10" reads, and written again it stays.
  std::string hand = iarmTempText(table, 1);
  // Five characters replace five, so the other columns keep their places. The row still has the
  // last inclination of the loop above, -1.2.
  hand.replace(hand.find(" 1   12.35") + 53, 5, " -.10");
  IarmTempContent content;
  std::string why;
  ASSERT_TRUE(parseIarmTemp(hand, &content, &why)) << why;
  IarmTable read;
  read.rows = content.rows;
  read.specimenName = content.specimenName;
  read.directField = content.directField;
  read.alternatingField = content.alternatingField;
  const std::string written = iarmTempText(read, 1);
  // This second reading takes in the "-0" that the program wrote itself, where the first one read
  // "-.10".
  ASSERT_TRUE(parseIarmTemp(written, &content, &why)) << why;
  read.rows = content.rows;
  EXPECT_EQ(iarmTempText(read, 1), written);
  EXPECT_EQ(written.substr(written.find(" 1   12.35") + 53, 5), "   -0");
}

TEST_F(IarmTest, DamagedFilesAreRefused) {
  table.rows[0] = kExampleRow;
  std::string good = iarmTempText(table, 1);
  // Changes the first match in a copy of the good text, leaving good itself for the next case. The
  // text looked for must be present: with no match, replace throws std::out_of_range.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Where old and new text are equally wide, as with "25.04E-03" and "abcdefghi", the columns stay
  // in place and the value alone is the ground for refusal. The binary case gives its length as 4,
  // since a plain literal would end at the NUL.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"text for a number", replaced("25.04E-03", "abcdefghi")},
      {"huge number", replaced("25.04E-03", "1.0E+4000")},
      {"mode 7", replaced("\r\n 1 \r\n", "\r\n 7 \r\n")},
      {"binary junk", replaced(" 1   12.35", std::string("\x01\xff\0\x7f", 4))},
      {"NUL in name", std::string(1, '\0') + good},
      {"negative modulus", replaced(" 25.04E-03", "-25.04E-03")},
      {"declination 999", replaced("  331", "  999")},
      {"comma in the name", "SPEC,01" + good.substr(good.find("\r\n"))},
      {"two signs", replaced(" 12.35E-04", "+-12.35E-04")},
      {"two plus signs", replaced(" 12.35E-04", "++12.35E-04")},
  };
  for (const auto& c : cases) {
    IarmTempContent content;
    std::string why;
    EXPECT_FALSE(parseIarmTemp(c.text, &content, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST_F(IarmTest, RowsOutsideTheModeAreRefused) {
  // Each mode with values in one row it does not use; the rows it uses read.
  const struct {
    int mode;
    int badRow;
    int goodRow;
  } cases[] = {
      {2, 2, 11}, {2, 12, 1}, {3, 7, 6}, {3, 12, 2}, {4, 2, 5}, {4, 12, 3}, {4, 6, 1},
  };
  for (const auto& c : cases) {
    IarmTable t;
    t.specimenName = "SPEC01";
    t.rows[static_cast<std::size_t>(c.goodRow - 1)] = kExampleRow;
    IarmTempContent content;
    std::string why;
    // Read once with just the good row filled, so that the refusal further down can be laid to the
    // bad row and to nothing else.
    EXPECT_TRUE(parseIarmTemp(iarmTempText(t, c.mode), &content, &why))
        << "mode " << c.mode << " row " << c.goodRow << ": " << why;
    t.rows[static_cast<std::size_t>(c.badRow - 1)] = kExampleRow;
    EXPECT_FALSE(parseIarmTemp(iarmTempText(t, c.mode), &content, &why))
        << "mode " << c.mode << " row " << c.badRow;
    EXPECT_NE(why.find("line " + std::to_string(c.badRow + 3)), std::string::npos) << why;
  }
  // Mode A uses every row.
  IarmTable all;
  all.rows.fill(kExampleRow);
  IarmTempContent content;
  std::string why;
  EXPECT_TRUE(parseIarmTemp(iarmTempText(all, 1), &content, &why)) << why;
}

TEST_F(IarmTest, DamagedFileIsKeptAndTableStartsBlank) {
  // Four lines where a whole file has 15. The fourth is broken as well, but the reason expected
  // below is the early end.
  const std::string damaged = "SPEC01\r\n    50   100\r\n 1 \r\n 1   12.35E-04 junk\r\n";
  writeFile(table.tempPath, damaged);
  // With IARM6.BAD already taken, the damaged file has to go to IARM6.B01, and the earlier one
  // must not be overwritten.
  writeFile(dir + "/IARM6.BAD", "earlier");
  press('x');
  state.currentDirection = 1;
  ASSERT_TRUE(run([&] { readIarmTemp(con, table, state); }));
  EXPECT_TRUE(screenHas("### IARM6.TMP is damaged (it ends early, after 4 of 15 lines)"))
      << screenDump();
  EXPECT_TRUE(screenHas("*** It is kept as IARM6.B01")) << screenDump();
  EXPECT_EQ(readAll(dir + "/IARM6.BAD"), "earlier");
  EXPECT_EQ(readAll(dir + "/IARM6.B01"), damaged);
  IarmTempContent content;
  std::string why;
  // The damaged file has been moved aside and a blank one put in its place, so the next start
  // finds a file that reads.
  ASSERT_TRUE(parseIarmTemp(readAll(table.tempPath), &content, &why)) << why;
  EXPECT_EQ(content.rows[0].modulus, 0);
  EXPECT_EQ(table.iarmDataPresent, 0);
  EXPECT_EQ(table.specimenName, "");
}

TEST_F(IarmTest, ShowsModeATableWithBlanksForUndone) {
  table.iarmDataPresent = 1;
  table.specimenName = "SPEC01";
  table.alternatingField = 100;
  table.directField = 50;
  // Four of the twelve directions are done. Directions 1 and 3 show in the upper block and 2 and 4
  // in the lower one, and the columns of the other eight stay empty.
  for (int r = 1; r <= 4; ++r) {
    table.rows[static_cast<std::size_t>(r - 1)] = {0, 0, 0, 0.025041f, 331.2f, 86.9f};
    table.directionDone[static_cast<std::size_t>(r - 1)] = 1;
  }
  console::placeCursor(con, 1, 1);
  showIarmTable(con, table, 1);
  EXPECT_EQ(row(1), "SPECIMEN NAME                   SPEC01");
  EXPECT_EQ(row(2), "Alternating Field               100 mT");
  EXPECT_EQ(row(3), "Direct Field                     50 uT");
  EXPECT_EQ(row(4), "Magnetization Mode              A");
  EXPECT_EQ(row(6), "Direction         1          3          5          7          9         11");
  EXPECT_EQ(row(7), "Modulus       2.50E-02   2.50E-02");
  EXPECT_EQ(row(8), "Decl.           331        331");
  EXPECT_EQ(row(11), "Direction         2          4          6          8         10         12");
  EXPECT_EQ(row(13), "Anti Decl.      331        331");
  EXPECT_EQ(row(14), "Anti Incl.       87         87");
}

TEST_F(IarmTest, NothingShownWithoutData) {
  // -1 is also the value a save to .DAT leaves behind, so a specimen that has been saved is no
  // longer shown.
  table.iarmDataPresent = -1;
  showIarmTable(con, table, 1);
  EXPECT_EQ(screenDump(), "");
}

class IarmSaveTest : public IarmTest {
 protected:
  // The base SetUp comes first because the path of the .DAT file is built from dir. Mode 4 uses
  // rows 1, 3 and 5: the first two are filled here and row 5 is current, so the one storeIarmRow
  // call in each test completes the specimen.
  void SetUp() override {
    IarmTest::SetUp();
    set.isOpen = true;
    set.iarmFileName = "C:\\SPEC.DAT";
    set.iarmFilePath = dir + "/SPEC.DAT";
    state.magnetizingMode = 4;
    state.allDirectionsDone = true;
    table.currentRow = 5;
    table.directionDone = {1, 1, 1};
    table.rows[0] = kExampleRow;
    table.rows[2] = kExampleRow;
    step.specimenName = "SPEC01";
    step.directField = 50;
    step.alternatingField = 100;
    // With exponent -4 the step equals kExampleRow: 12.345 becomes 0.0012345 and 250.41 becomes
    // 0.025041. The three groups in the saved line are therefore the same.
    step.exponent = -4;
    step.meanX = 12.345f;
    step.meanY = -6.789f;
    step.meanZ = 250;
    step.modulus = 250.41f;
    step.declination = 331.2f;
    step.inclination = 86.9f;
  }
  SavedStep step;
};

TEST_F(IarmSaveTest, ContinueWritesNothing) {
  type("qc");
  ASSERT_TRUE(run([&] { storeIarmRow(con, table, state, set, step); }));
  EXPECT_FALSE(platform::fileExists(set.iarmFilePath));
  EXPECT_TRUE(state.allDirectionsDone);
  EXPECT_EQ(bells(), 2);  // the question, and again after the wrong key
  IarmTempContent content;
  std::string why;
  ASSERT_TRUE(parseIarmTemp(readAll(table.tempPath), &content, &why)) << why;
  // The row was written to IARM6.TMP although the save was declined, and 0.025041 comes back with
  // four digits as 0.02504.
  EXPECT_FLOAT_EQ(content.rows[4].modulus, 0.02504f);
}

TEST_F(IarmSaveTest, SaveAppendsLineAndClosesSpecimen) {
  type("s");
  ASSERT_TRUE(run([&] { storeIarmRow(con, table, state, set, step); }));
  std::string dat = readAll(set.iarmFilePath);
  EXPECT_EQ(dat,
            "SPEC01, 500E-07, 100E-03, 12.35E-04,-67.89E-05, 25.00E-03, 12.35E-04,-67.89E-05,"
            " 25.00E-03, 12.35E-04,-67.89E-05, 25.00E-03\r\n");
  EXPECT_EQ(row(23), "*** IARM data are saved");
  // A save closes the specimen: the finished flag, the rows and IARM6.TMP are cleared together, so
  // the same rows cannot be saved a second time.
  EXPECT_FALSE(state.allDirectionsDone);
  EXPECT_EQ(table.iarmDataPresent, -1);
  EXPECT_EQ(state.currentDirection, 2);
  EXPECT_EQ(table.rows[0].modulus, 0);
  EXPECT_EQ(readAll(table.tempPath).substr(0, 2), "\r\n");
}

// The recovery file cannot be written: the failure is reported, and the finished
// specimen can still be saved to .DAT.
TEST_F(IarmSaveTest, UnwritableTempFileStillOffersSave) {
  // The directory "missing" does not exist, so each write of IARM6.TMP fails. The .DAT line then
  // has to come from the table in memory.
  table.tempPath = dir + "/missing/IARM6.TMP";
  press('x');  // the report of IARM6.TMP
  type("s");
  press('x');  // ends the pause after "*** IARM data are saved"
  press('x');  // the blank file cannot be written either
  ASSERT_TRUE(run([&] { storeIarmRow(con, table, state, set, step); }));
  EXPECT_EQ(readAll(set.iarmFilePath).rfind("SPEC01, 500E-07, 100E-03, 12.35E-04,", 0), 0u);
  EXPECT_FALSE(state.allDirectionsDone);
  EXPECT_EQ(table.rows[0].modulus, 0);
}

// Choosing to save with no data files open must not clear the table: row 1 is unchanged and the
// specimen still counts as finished, so its rows remain for a later save.
TEST_F(IarmSaveTest, SaveWithoutDataFilesKeepsTable) {
  set.isOpen = false;
  type("sxc");
  ASSERT_TRUE(run([&] { storeIarmRow(con, table, state, set, step); }));
  EXPECT_TRUE(state.allDirectionsDone);
  EXPECT_EQ(table.rows[0], kExampleRow);
}

// A child saves steps the way the save key does, and reports each save on a pipe
// once it has returned; it is killed at random moments. After each kill every
// reported record is in the data file, IARM6.TMP reads back, and PARVX3.CFG is one
// of the versions written.
TEST_F(IarmTest, KilledWhileSavingLosesNothingReported) {
  set.isOpen = true;
  set.dataFileName = "C:\\CRASH.VX3";
  set.textFileName = "C:\\CRASH.TXT";
  set.dataFilePath = dir + "/CRASH.VX3";
  set.textFilePath = dir + "/CRASH.TXT";
  const std::string cfgPath = dir + "/PARVX3.CFG";
  // Each of the 13 lines carries n, so a file cut short or mixed from two versions differs from
  // every text this can give.
  auto cfgVersion = [](int n) {
    std::string text;
    for (int line = 1; line <= 13; ++line) {
      text += "  " + std::to_string(n) + " line " + std::to_string(line) + "\r\n";
    }
    return text;
  };
  // The step depends on n alone, which lets the parent work out any record the child wrote.
  // Directions run from 1 to 12 and start again at n = 13; together with n % 19 a record repeats
  // after 228.
  auto stepFor = [](int n) {
    SavedStep s;
    s.specimenName = "CRASH";
    s.direction = (n - 1) % 12 + 1;
    s.meanX = static_cast<float>(n % 19);
    s.exponent = -3;
    s.modulus = 1;
    return s;
  };
  // The fixed seed repeats the same delays in each run, though where in a save the kill lands
  // still depends on the scheduler.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMicros(0, 30000);
  const int kills = 60;
  // Kept from one kill to the next: a child that dies before its first report leaves the earlier
  // number standing, and those records must still be there.
  int reported = 0;
  for (int k = 0; k < kills; ++k) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      DataFileCheck check;
      std::string err;
      // The count is taken from the file, because the child before may have died between writing a
      // record and reporting it. Its own count went with its memory; the parent's copy of set was
      // never changed.
      if (!findRecordCount(set.dataFilePath, &check, &err)) {
        // _exit leaves out the exit handlers and the stdio buffers copied from the parent. Each
        // failure has its own code, which the parent prints.
        _exit(2);
      }
      set.recordCount = check.recordCount;
      for (;;) {
        // The append calls move set.recordCount on; nothing else in the loop does.
        int n = set.recordCount + 1;
        SavedStep s = stepFor(n);
        if (!appendStepRecord(con, set, s) || !appendStepText(con, set, s)) {
          _exit(3);
        }
        table.currentRow = s.direction;
        if (!writeIarmTemp(con, table, 1)) {
          _exit(4);
        }
        if (!platform::replaceFileAtomically(cfgPath, cfgVersion(n), &err)) {
          _exit(5);
        }
        char line[16];
        int len = snprintf(line, sizeof line, "%d\n", n);
        // Reported last, after all the files of this step are written, so a number on the pipe is
        // a promise that the parent can hold the files to.
        if (write(fds[1], line, static_cast<std::size_t>(len)) != len) {
          _exit(6);
        }
      }
    }
    // Were this end left open in the parent, the read loop below would wait for ever, as a pipe
    // ends only when its last writer has closed it.
    close(fds[1]);
    timespec pause{0, static_cast<long>(delayMicros(random)) * 1000};
    nanosleep(&pause, nullptr);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
    std::string said;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
      said.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    // Takes the last complete line. In "41\n42\n" the last line end is at 5 and the one before at
    // 2, so "42" is read from 3. With a single line there is none before, and the number starts at
    // 0.
    std::size_t lastEnd = said.rfind('\n');
    if (lastEnd != std::string::npos) {
      std::size_t start = said.rfind('\n', lastEnd - 1);
      start = start == std::string::npos ? 0 : start + 1;
      reported = std::stoi(said.substr(start, lastEnd - start));
    }
    std::string data = platform::fileExists(set.dataFilePath) ? readAll(set.dataFilePath) : "";
    DataFileCheck check = checkDataFile(data);
    // More records than reported are allowed, since the kill can fall between the write and the
    // report; fewer would be a loss.
    ASSERT_GE(check.recordCount, reported) << "kill " << k;
    for (int n = 1; n <= check.recordCount; ++n) {
      ASSERT_EQ(data.substr(static_cast<std::size_t>(n - 1) * kRecordSize, kRecordSize),
                formatStepRecord(stepFor(n)))
          << "record " << n << " after kill " << k;
    }
    if (platform::fileExists(table.tempPath)) {
      IarmTempContent content;
      std::string why;
      EXPECT_TRUE(parseIarmTemp(readAll(table.tempPath), &content, &why)) << why;
    }
    if (platform::fileExists(cfgPath)) {
      std::string cfg = readAll(cfgPath);
      int version = std::stoi(cfg.substr(0, cfg.find(' ', 2)));
      EXPECT_EQ(cfg, cfgVersion(version)) << "kill " << k;
      EXPECT_GE(version, reported);
    }
  }
  std::printf("[ crash    ] %d kills, %d records reported saved and all intact\n", kills, reported);
  // If every child had died before its first report, the checks above would have had nothing to
  // prove.
  EXPECT_GT(reported, 0);
}

}  // namespace
}  // namespace orvik
