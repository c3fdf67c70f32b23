/*
 * Checks how one saved measuring step becomes a fixed-width data record and a text block, how the
 * bytes of a data file are counted and judged, and how both forms are appended to files. The tests
 * build on workedExample(), whose record is spelled out in kRecord; records() repeats that string
 * to make whole files in memory. Formatting and checking run on strings alone, while StepFilesTest
 * writes in a temporary directory made for each test. A new record layout has to be carried into
 * kRecord, the column offsets and the expected texts.
 */
#include "orvik/step_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "orvik/file_layouts.h"
#include "platform/files.h"
#include "tests/support/console_fixture.h"

namespace orvik {
namespace {

// mkdtemp overwrites the six X's in place, so the pattern has to be a writable array. An empty
// result means that no directory was made, and SetUp stops on it.
std::string makeTempDir() {
  char pattern[] = "/tmp/vx3-steps-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir == nullptr ? std::string() : std::string(dir);
}

SavedStep workedExample() {
  SavedStep s;
  s.specimenName = "SPEC01";
  s.magnetizingMode = 1;
  s.direction = 1;
  s.meanX = 1.234f;
  s.meanY = -0.567f;
  s.meanZ = 12.3456f;
  s.exponent = -3;
  s.orientation = {12, 0, 12, 90};
  s.precision = 1.6f;
  return s;
}

std::string readAll(const std::string& path) {
  std::string data;
  std::string err;
  EXPECT_TRUE(platform::readWholeFile(path, 1 << 20, &data, &err)) << err;
  return data;
}

TEST(StepRecord, WholeRecordMatchesWorkedExample) {
  EXPECT_EQ(formatStepRecord(workedExample()),
            "SPEC01    A 1       1.23 -0.57 12.35  -3   0   0   0   0   0   0 12  0 12 90   2\r\n");
}

TEST(StepRecord, FieldsByTable) {
  struct Case {
    const char* what;
    SavedStep step;
    std::size_t offset;
    std::string field;
  };
  SavedStep base = workedExample();
  auto with = [&](auto change) {
    SavedStep s = base;
    change(s);
    return s;
  };
  // Columns behind the offsets: the name takes 0 to 9, the label 10 to 17, the three means six
  // columns each from 18, the exponent four from 36, the orientation four times three from 64 and
  // the precision four from 76. CR LF fill 80 and 81.
  const Case cases[] = {
      {"mean half up", with([](SavedStep& s) { s.meanX = 1.236f; }), 18, "  1.24"},
      {"negative mean", with([](SavedStep& s) { s.meanX = -1.234f; }), 18, " -1.23"},
      {"label A12", with([](SavedStep& s) { s.direction = 12; }), 10, "A12     "},
      {"label D 3", with([](SavedStep& s) {
         // Mode 1 prints as A and mode 4 as D. The direction is right-aligned in two columns: 3
         // gives "D 3", 12 gives "A12".
         s.magnetizingMode = 4;
         s.direction = 3;
       }),
       10, "D 3     "},
      {"name of ten", with([](SavedStep& s) { s.specimenName = "ABCDEFGHIJ"; }), 0, "ABCDEFGHIJ"},
      {"precision 9999.4", with([](SavedStep& s) { s.precision = 9999.4f; }), 76, "9999"},
      {"precision 10000", with([](SavedStep& s) { s.precision = 10000.0f; }), 76, "9999"},
      {"precision 1E9", with([](SavedStep& s) { s.precision = 1E9f; }), 76, "9999"},
      {"orientation", base, 64, " 12  0 12 90"},
  };
  for (const Case& c : cases) {
    std::string record = formatStepRecord(c.step);
    // A wrong size ends the test here, since substr throws when the offset lies beyond the end of
    // a short record.
    ASSERT_EQ(record.size(), kRecordSize) << c.what;
    EXPECT_EQ(record.substr(c.offset, c.field.size()), c.field) << c.what;
  }
}

// 1234.5 needs the seven characters of 1234.50, one more than a mean's six columns, and the
// formatter answers with an empty string.
TEST(StepRecord, ValueTooWideGivesNoRecord) {
  SavedStep s = workedExample();
  s.meanX = 1234.5f;
  EXPECT_EQ(formatStepRecord(s), "");
}

// The same 82 bytes that the first test expects from formatStepRecord(workedExample()), so the two
// literals have to change together.
constexpr const char* kRecord =
    "SPEC01    A 1       1.23 -0.57 12.35  -3   0   0   0   0   0   0 12  0 12 90   2\r\n";

std::string records(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) {
    bytes += kRecord;
  }
  return bytes;
}

TEST(DataFileCheck, CountsAndProblems) {
  struct Case {
    const char* what;
    std::string bytes;
    int count;
    DataFileProblem problem;
  };
  const std::string empty(kRecordSize, '\0');
  // The count covers the good records before the first empty, partial or bad one. 999 records
  // still pass; 1000 are reported as too many, and the count stays at 1000 when there are 1001.
  // Right after good records, a tail shorter than a record is partial only if it holds something
  // other than NULs.
  const Case cases[] = {
      {"new file", "", 0, DataFileProblem::kNone},
      {"one empty record", empty, 0, DataFileProblem::kNone},
      {"three", records(3), 3, DataFileProblem::kNone},
      {"three and empty ones", records(3) + empty + empty, 3, DataFileProblem::kNone},
      {"999", records(999), 999, DataFileProblem::kNone},
      {"1000", records(1000), 1000, DataFileProblem::kTooManyRecords},
      {"1001", records(1001), 1000, DataFileProblem::kTooManyRecords},
      {"partial last", records(3) + "SPEC01  A", 3, DataFileProblem::kPartialRecord},
      {"NUL tail", records(3) + std::string(20, '\0'), 3, DataFileProblem::kNone},
      {"junk", std::string(200, 'x'), 0, DataFileProblem::kBadRecord},
      {"record after a hole", records(1) + empty + records(1), 1,
       DataFileProblem::kRecordAfterEmpty},
      // 40 bytes behind an empty record: the next record would go into the hole.
      {"partial after a hole", records(1) + empty + std::string(40, 'P'), 1,
       DataFileProblem::kRecordAfterEmpty},
      {"partial after a hole, NUL", records(1) + empty + std::string(40, '\0'), 1,
       DataFileProblem::kNone},
      {"80 Z", records(2) + std::string(80, 'Z') + "\r\n", 2, DataFileProblem::kBadRecord},
  };
  for (const Case& c : cases) {
    DataFileCheck check = checkDataFile(c.bytes);
    EXPECT_EQ(check.recordCount, c.count) << c.what;
    EXPECT_EQ(check.problem, c.problem) << c.what;
  }
}

TEST(DataFileCheck, RecordsThatDoNotReadAsRecords) {
  const std::string good = kRecord;
  auto with = [&](std::size_t at, std::string_view bytes) {
    std::string r = good;
    r.replace(at, bytes.size(), bytes);
    return r;
  };
  // The label may hold another program's text, but the number fields have to read as numbers.
  // "1234567" at 18 spills its 7 into column 24, and the next field becomes "7-0.57".
  const struct {
    const char* what;
    std::string record;
    bool reads;
  } cases[] = {
      {"the worked record", good, true},
      {"a label of another program", with(10, "AF 20mT "), true},
      {"a NUL in the name", with(3, std::string(1, '\0')), false},
      {"a tab in the label", with(12, "\t"), false},
      {"a letter in meanX", with(19, "1.2x"), false},
      {"a blank field", with(36, "    "), false},
      {"two points", with(18, " 1.2.3"), false},
      {"a plus sign", with(18, "  +1.2"), false},
      {"a number pushed into the next field", with(18, "1234567"), false},
      {"LF LF", with(80, "\n\n"), false},
      {"the precision blank", with(76, "    "), false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.record.size(), kRecordSize) << c.what;
    const DataFileCheck check = checkDataFile(records(1) + c.record);
    EXPECT_EQ(check.problem == DataFileProblem::kNone, c.reads) << c.what;
    if (!c.reads) {
      EXPECT_EQ(check.problem, DataFileProblem::kBadRecord) << c.what;
      EXPECT_EQ(check.problemRecord, 2) << c.what;
    }
  }
  // What the program writes reads back.
  EXPECT_EQ(checkDataFile(formatStepRecord(workedExample())).recordCount, 1);
}

// A data file cut short anywhere keeps the records before the cut; a cut inside a
// record is a partial record, never a record or a bad one.
TEST(DataFileCheck, TruncatedAtEveryLength) {
  const std::string full = records(3);
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const DataFileCheck check = checkDataFile(std::string_view(full).substr(0, n));
    // At 100 bytes, 100 / 82 gives one whole record with 18 bytes left over, so record 2 is the
    // partial one.
    const int whole = static_cast<int>(n / kRecordSize);
    EXPECT_EQ(check.recordCount, whole) << "length " << n;
    if (n % kRecordSize == 0) {
      EXPECT_EQ(check.problem, DataFileProblem::kNone) << "length " << n;
    } else {
      EXPECT_EQ(check.problem, DataFileProblem::kPartialRecord) << "length " << n;
      EXPECT_EQ(check.problemRecord, whole + 1) << "length " << n;
    }
  }
}

// One byte of the second record changed: a letter is only a name or a label, a
// control character is nothing; every other change is a bad second record.
TEST(DataFileCheck, FlippedByteInARecord) {
  const std::string full = records(2);
  for (std::size_t i = kRecordSize; i < full.size(); ++i) {
    for (const char flipped : {'Z', '\x01'}) {
      std::string bytes = full;
      bytes[i] = flipped;
      const DataFileCheck check = checkDataFile(bytes);
      // The name's 10 and the label's 8 columns are the text part. From column 18 on a Z spoils a
      // number, and in the last two columns the CR LF.
      const bool text = i - kRecordSize < 18;
      const std::string what = "byte " + std::to_string(i - kRecordSize) + " to " +
                               std::to_string(static_cast<int>(flipped));
      if (text && flipped == 'Z') {
        EXPECT_EQ(check.problem, DataFileProblem::kNone) << what;
        EXPECT_EQ(check.recordCount, 2) << what;
      } else {
        EXPECT_EQ(check.problem, DataFileProblem::kBadRecord) << what;
        EXPECT_EQ(check.problemRecord, 2) << what;
        EXPECT_EQ(check.recordCount, 1) << what;
      }
    }
  }
}

TEST(StepText, AutomaticHolderCylinderBlock) {
  SavedStep s = workedExample();
  s.alternatingField = 100;
  s.directField = 50;
  s.date = "01-01-2025";
  s.speedLetter = " H";
  s.timeCode = "-LT";
  s.holderType = 0;
  s.slots = {1.5f, -2.25f, 0.5f, 3, 4, -1, 9999, 9999, 9999, 9999, 9999, 9999};
  s.modulus = 12.3456f;
  s.declination = 331.2f;
  s.inclination = 86.9f;
  const std::string expected =
      "\x01\r\n"
      "SPEC01 / A 1                     01-01-2025\r\n"
      "-------------------------------------------\r\n"
      "Alternating Field [mT]                  100\r\n"
      "Direct Field      [uT]                   50\r\n"
      "-------------------------------------------\r\n"
      "E-3 H-LT   M(x)       M(y)       M(z)\r\n"
      "-------------------------------------------\r\n"
      "1          1.50                 -2.25\r\n"
      "2                     0.50       3.00\r\n"
      "3          4.00      -1.00           \r\n"
      "-------------------------------------------\r\n"
      "MEAN       1.23      -0.57      12.35 \r\n"
      "Modulus    12.35E-03 A/m   Precision  1.6 %\r\n"
      "-------------------------------------------\r\n"
      "                     DECL        INCL\r\n"
      "-------------------------------------------\r\n"
      "SPEC. S.              331          87\r\n"
      "-------------------------------------------\r\n"
      "\r\n"
      "\r\n";
  EXPECT_EQ(formatStepText(s), expected);
}

// Slots 1 and 3, and slots 5 and 6, are turned as pairs by 45 degrees, whose sine and cosine are
// 0.707; slots 2 and 4 print unchanged.
TEST(StepText, CubeLinesAreRotated) {
  SavedStep s = workedExample();
  s.holderType = 1;
  s.specimenType = 1;
  s.slots = {1, 2, 3, 4, 5, 6, 9999, 9999, 9999, 9999, 9999, 9999};
  std::string text = formatStepText(s);
  // (1 + 3) * 0.707, (3 - 1) * 0.707, (5 + 6) * 0.707, (6 - 5) * 0.707
  EXPECT_NE(text.find("1          2.83                  2.00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2                     1.41       4.00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("3          7.78       0.71           \r\n"), std::string::npos) << text;
}

TEST(StepText, ManualHolderShowsMeasuredPositionsOnly) {
  SavedStep s = workedExample();
  s.holderType = 2;
  s.layoutPositions = 4;
  s.slots = {1, 2, 3, 4, 5, 6, 9999, 9999, 9999, 9999, 9999, 9999};
  std::string text = formatStepText(s);
  EXPECT_NE(text.find("\r\n3          5.00                  6.00\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\n4 "), std::string::npos);
}

class StepFilesTest : public testing_support::ConsoleFixture {
 protected:
  void SetUp() override {
    dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    set.isOpen = true;
    set.dataFileName = "C:\\DATA\\SPEC.VX3";
    set.textFileName = "C:\\DATA\\SPEC.TXT";
    set.dataFilePath = dir + "/SPEC.VX3";
    set.textFilePath = dir + "/SPEC.TXT";
  }
  // The path reaches the shell unquoted, so the pattern in makeTempDir has to stay free of blanks
  // and shell characters.
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  void writeFile(const std::string& path, const std::string& data) {
    std::string err;
    ASSERT_TRUE(platform::replaceFileAtomically(path, data, &err)) << err;
  }
  std::string dir;
  DataFileSet set;
};

// Three records end at byte 3 * 82 = 246, where the fourth begins. The count from the check goes
// into the set before the save, which raises it to 4.
TEST_F(StepFilesTest, FourthRecordAtOffset246) {
  writeFile(set.dataFilePath, records(3));
  DataFileCheck check;
  std::string err;
  ASSERT_TRUE(findRecordCount(set.dataFilePath, &check, &err));
  set.recordCount = check.recordCount;
  ASSERT_TRUE(appendStepRecord(con, set, workedExample()));
  EXPECT_EQ(set.recordCount, 4);
  std::string data = readAll(set.dataFilePath);
  ASSERT_EQ(data.size(), 4 * kRecordSize);
  EXPECT_EQ(data.substr(0, 246), records(3));
  EXPECT_EQ(data.substr(246), formatStepRecord(workedExample()));
}

TEST_F(StepFilesTest, TextBlocksAreAppended) {
  writeFile(set.textFilePath, "earlier\r\n");
  ASSERT_TRUE(appendStepText(con, set, workedExample()));
  EXPECT_EQ(readAll(set.textFilePath), "earlier\r\n" + formatStepText(workedExample()));
}

TEST_F(StepFilesTest, NoSaveWithoutDataFiles) {
  set.isOpen = false;
  // One key is queued for each refused save, here and in the tests below; the successful saves
  // above need neither run nor a key.
  press('x');
  ASSERT_TRUE(run([&] { EXPECT_FALSE(appendStepRecord(con, set, workedExample())); }));
  EXPECT_FALSE(platform::fileExists(set.dataFilePath));
  EXPECT_EQ(set.recordCount, 0);
  EXPECT_EQ(bells(), 1);
}

TEST_F(StepFilesTest, UnwritableFileGivesMessageAndKeepsCount) {
  set.dataFilePath = dir + "/missing/SPEC.VX3";
  press('x');
  bool saved = true;
  ASSERT_TRUE(run([&] { saved = appendStepRecord(con, set, workedExample()); }));
  EXPECT_FALSE(saved);
  EXPECT_EQ(set.recordCount, 0);
}

// A full disk, simulated by a file size limit in a child: the save fails with a
// message, and the files keep exactly what they held.
TEST_F(StepFilesTest, FullDiskLeavesFilesWhole) {
  writeFile(set.dataFilePath, records(3));
  writeFile(set.textFilePath, "block\r\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal would kill the child at the size limit; when it is ignored, the write
    // fails with EFBIG and the save can report it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The limit is 3 * 82 + 40 = 286 bytes for each file: the data file holds 246, so only 40 of
    // the next 82 bytes would fit.
    limit.rlim_cur = limit.rlim_max = 3 * kRecordSize + 40;
    setrlimit(RLIMIT_FSIZE, &limit);
    set.recordCount = 3;
    plat.pressKey('x');
    plat.pressKey('x');
    bool recordSaved = true;
    bool textSaved = true;
    run([&] {
      recordSaved = appendStepRecord(con, set, workedExample());
      textSaved = appendStepText(con, set, workedExample());
    });
    // _exit leaves at once, so the child does not reach TearDown and delete the directory that the
    // parent still reads. Status 0 says that both saves failed and the count stayed at 3.
    _exit(!recordSaved && !textSaved && set.recordCount == 3 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readAll(set.dataFilePath), records(3));
  EXPECT_EQ(readAll(set.textFilePath), "block\r\n");
}

}  // namespace
}  // namespace orvik
