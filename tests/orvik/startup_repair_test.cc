// The start-up check of the data-file set against IARM6.TMP: the files as a run
// ended between the writes of a save leaves them, and what the next start makes
// of them.
#include "orvik/startup_repair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvik/iarm.h"
#include "orvik/results.h"
#include "orvik/step_files.h"
#include "platform/files.h"
#include "tests/support/console_fixture.h"

namespace orvik {
namespace {

constexpr int kModeD = 4;

// Step k (direction k of mode D) of a specimen, with means that differ by step.
SavedStep stepOf(const std::string& name, int direction, float shift = 0) {
  SavedStep s;
  s.specimenName = name;
  s.magnetizingMode = kModeD;
  s.direction = direction;
  s.alternatingField = 100;
  s.directField = 50;
  s.date = "12-22-2026";
  s.speedLetter = " H";
  s.timeCode = "   ";
  s.meanX = 1.234f + static_cast<float>(direction) + shift;
  s.meanY = -0.567f * static_cast<float>(direction);
  s.meanZ = 12.3456f - shift;
  s.modulus = std::sqrt(s.meanX * s.meanX + s.meanY * s.meanY + s.meanZ * s.meanZ);
  s.exponent = -3;
  s.declination = 10;
  s.inclination = 80;
  s.orientation = {12, 0, 12, 90};
  s.precision = 1.6f;
  return s;
}

// The files of the saves, and the table as IARM6.TMP gives it back at start-up.
struct Files {
  std::string vx3;
  std::string txt;
  std::string dat;
  IarmTable table;
};

void addRecord(Files& f, const SavedStep& s) {
  f.vx3 += formatStepRecord(s);
}
void addBlock(Files& f, const SavedStep& s) {
  f.txt += formatStepText(s);
}
void addRow(Files& f, const SavedStep& s) {
  IarmRow& row = f.table.rows[static_cast<std::size_t>(2 * s.direction - 2)];
  row = {scaledByExponent(s.meanX, s.exponent),
         scaledByExponent(s.meanY, s.exponent),
         scaledByExponent(s.meanZ, s.exponent),
         scaledByExponent(s.modulus, s.exponent),
         s.declination,
         s.inclination};
  f.table.specimenName = s.specimenName;
  f.table.iarmDataPresent = 1;
}
void saveWhole(Files& f, const SavedStep& s) {
  addRecord(f, s);
  addBlock(f, s);
  addRow(f, s);
}

// The table through IARM6.TMP's text, rounded as a restart reads it.
IarmTable recovered(const IarmTable& table) {
  IarmTempContent content;
  std::string why;
  EXPECT_TRUE(parseIarmTemp(iarmTempText(table, kModeD), &content, &why)) << why;
  IarmTable back;
  back.rows = content.rows;
  back.specimenName = content.specimenName;
  back.directField = content.directField;
  back.alternatingField = content.alternatingField;
  for (const IarmRow& row : back.rows) {
    if (row.modulus != 0) {
      back.iarmDataPresent = 1;
    }
  }
  return back;
}

TEST(StartupRepair, PlansForTheFilesAnEndedSaveLeaves) {
  struct Case {
    const char* what;
    Files files;
    bool dropRecord;
    bool dropBlock;
    int record;
    std::string block = {};  // the text block taken out
  };
  std::vector<Case> cases;
  {
    Files f;
    saveWhole(f, stepOf("SPEC01", 1));
    saveWhole(f, stepOf("SPEC01", 2));
    cases.push_back({"two whole saves", f, false, false, 0});
    Files cut = f;
    addRecord(cut, stepOf("SPEC01", 3));
    cases.push_back({"the third record without its block", cut, true, false, 3});
    addBlock(cut, stepOf("SPEC01", 3));
    cases.push_back({"record and block without the row", cut, true, true, 3,
                     formatStepText(stepOf("SPEC01", 3))});
    Files again = f;
    saveWhole(again, stepOf("SPEC01", 1, 0.5f));
    cases.push_back({"direction 1 measured again, saved whole", again, false, false, 0});
    Files againCut = f;
    addRecord(againCut, stepOf("SPEC01", 1, 0.5f));
    addBlock(againCut, stepOf("SPEC01", 1, 0.5f));
    cases.push_back({"direction 1 again, its row not rewritten", againCut, true, true, 3,
                     formatStepText(stepOf("SPEC01", 1, 0.5f))});
    Files twoMissing = f;
    addRecord(twoMissing, stepOf("SPEC01", 3));
    twoMissing.txt.resize(twoMissing.txt.find(formatStepText(stepOf("SPEC01", 2))));
    cases.push_back({"two blocks missing: not a save of this run", twoMissing, false, false, 0});
  }
  {
    // The first step of a new specimen: IARM6.TMP names it, no row yet.
    Files f;
    saveWhole(f, stepOf("SPEC01", 1));
    Files next = f;
    next.table = IarmTable{};
    next.table.specimenName = "SPEC02";
    addRecord(next, stepOf("SPEC02", 1));
    addBlock(next, stepOf("SPEC02", 1));
    cases.push_back({"first step of the next specimen", next, true, true, 2,
                     formatStepText(stepOf("SPEC02", 1))});
    // An earlier specimen's records and an empty table: nothing to take out.
    Files done = f;
    done.table = IarmTable{};
    cases.push_back({"after a specimen went to .DAT", done, false, false, 0});
    Files other = f;
    other.table.specimenName = "OTHER";
    cases.push_back({"the table names another specimen", other, false, false, 0});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.files.table = recovered(c.files.table);
    const RepairPlan plan = planRepair(c.files.table, kModeD, c.files.vx3, c.files.txt, "");
    EXPECT_EQ(plan.dropLastRecord, c.dropRecord);
    EXPECT_EQ(plan.dropLastBlock, c.dropBlock);
    EXPECT_FALSE(plan.specimenInDat);
    if (c.dropRecord) {
      EXPECT_EQ(plan.record, c.record);
    }
    if (c.dropBlock) {
      EXPECT_EQ(c.files.txt.substr(plan.blockOffset, 3), "\x01\r\n");
      EXPECT_EQ(c.files.txt.substr(plan.blockOffset), c.block);
    }
  }
}

TEST(StartupRepair, SpecimenAlreadyInDatIsNotOfferedAgain) {
  Files f;
  for (int d = 1; d <= 3; ++d) {
    saveWhole(f, stepOf("SPEC01", d));
  }
  // The line as the save wrote it from the table in memory, before IARM6.TMP
  // rounded the rows.
  const std::string line = datLine(f.table, kModeD);
  const IarmTable table = recovered(f.table);
  EXPECT_TRUE(planRepair(table, kModeD, f.vx3, f.txt, line).specimenInDat);
  EXPECT_TRUE(
      planRepair(table, kModeD, f.vx3, f.txt, "OLD, 1E-06, 1E-03, 1\r\n" + line).specimenInDat);
  // Not the last line, another specimen, other values, no line: the table stays.
  EXPECT_FALSE(planRepair(table, kModeD, f.vx3, f.txt, line + "OLD, 1E-06\r\n").specimenInDat);
  IarmTable renamed = table;
  renamed.specimenName = "SPEC02";
  EXPECT_FALSE(planRepair(renamed, kModeD, f.vx3, f.txt, line).specimenInDat);
  IarmTable moved = table;
  moved.rows[2].x *= 1.01f;
  EXPECT_FALSE(planRepair(moved, kModeD, f.vx3, f.txt, line).specimenInDat);
  EXPECT_FALSE(planRepair(table, kModeD, f.vx3, f.txt, "").specimenInDat);
  // A specimen not yet complete never is in .DAT.
  IarmTable partial = table;
  partial.rows[4] = IarmRow{};
  EXPECT_FALSE(planRepair(partial, kModeD, f.vx3, f.txt, datLine(partial, kModeD)).specimenInDat);
}

// A new specimen entered under the name of the one just saved to .DAT: IARM6.TMP
// names it with no rows, and the records that end the files are its namesake's.
TEST(StartupRepair, LastStepOfAFinishedNamesakeStays) {
  Files f;
  for (int d = 1; d <= 3; ++d) {
    saveWhole(f, stepOf("SPEC01", d));
  }
  const std::string dat = "OLD, 1E-06, 1E-03, 1\r\n" + datLine(f.table, kModeD);
  IarmTable fresh;
  fresh.specimenName = "SPEC01";
  fresh = recovered(fresh);
  struct Case {
    const char* what;
    std::string vx3;
    std::string txt;
    std::string dat;
    bool drop;
  };
  const SavedStep first = stepOf("SPEC01", 1, 0.5f);
  const Case cases[] = {
      {"the finished namesake ends the files", f.vx3, f.txt, dat, false},
      {"its first step saved to both files, other values", f.vx3 + formatStepRecord(first),
       f.txt + formatStepText(first), dat, true},
      {"its first step's record without its block", f.vx3 + formatStepRecord(first), f.txt, dat,
       true},
      {"the namesake not in .DAT", f.vx3, f.txt, "OLD, 1E-06, 1E-03, 1\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RepairPlan plan = planRepair(fresh, kModeD, c.vx3, c.txt, c.dat);
    EXPECT_EQ(plan.dropLastRecord, c.drop);
    EXPECT_FALSE(plan.specimenInDat);
  }
  // Another value of the namesake's line: the records are not those of the line.
  std::string moved = dat;
  moved.replace(moved.rfind(',') + 1, 10, " 99.99E-03");
  EXPECT_TRUE(planRepair(fresh, kModeD, f.vx3, f.txt, moved).dropLastRecord);
}

class StartupRepairFiles : public testing_support::ConsoleFixture {
 protected:
  StartupRepairFiles() {
    char pattern[] = "/tmp/vx3-repair-XXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made == nullptr ? std::string() : std::string(made);
    set.dataFilePath = dir + "/S.VX3";
    set.textFilePath = dir + "/S.TXT";
    set.iarmFilePath = dir + "/S.DAT";
    set.iarmFileName = "C:\\DATA\\S.DAT";
    set.isOpen = true;
    table.tempPath = dir + "/IARM6.TMP";
    state.magnetizingMode = kModeD;
  }
  ~StartupRepairFiles() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void put(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string get(const std::string& path) {
    std::string data;
    std::string err;
    EXPECT_TRUE(platform::readWholeFile(path, 1 << 24, &data, &err)) << err;
    return data;
  }
  // The screen as the repair shows it at its wait for a key.
  bool said(const std::string& text) const {
    for (int r = 1; r <= 25; ++r) {
      if (row(r).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::string dir;
  DataFileSet set;
  IarmTable table;
  RunState state;
};

TEST_F(StartupRepairFiles, RecordAndBlockOfAnUnfinishedSaveAreTakenOut) {
  Files f;
  saveWhole(f, stepOf("SPEC01", 1));
  const std::string vx3 = f.vx3;
  const std::string txt = f.txt;
  addRecord(f, stepOf("SPEC01", 2));
  addBlock(f, stepOf("SPEC01", 2));
  put(set.dataFilePath, f.vx3);
  put(set.textFilePath, f.txt);
  put(set.iarmFilePath, "");
  table = recovered(f.table);
  table.tempPath = dir + "/IARM6.TMP";
  set.recordCount = 2;
  // The repair waits for a key after its message: the run stops there.
  ASSERT_FALSE(run([&] { repairDataFileSet(con, table, state, set); }));
  EXPECT_EQ(get(set.dataFilePath), vx3);
  EXPECT_EQ(get(set.textFilePath), txt);
  EXPECT_EQ(set.recordCount, 1);
  EXPECT_EQ(table.rows[0].modulus != 0, true);
  EXPECT_TRUE(said("record 2 and its text block are taken out again"));
  // Started once more, the files are whole: nothing is said, no key is waited for.
  const int bellsBefore = bells();
  ASSERT_TRUE(run([&] { repairDataFileSet(con, table, state, set); }));
  EXPECT_EQ(bells(), bellsBefore);
  EXPECT_EQ(get(set.dataFilePath), vx3);
}

TEST_F(StartupRepairFiles, SpecimenInDatEmptiesTheTable) {
  Files f;
  for (int d = 1; d <= 3; ++d) {
    saveWhole(f, stepOf("SPEC01", d));
  }
  put(set.dataFilePath, f.vx3);
  put(set.textFilePath, f.txt);
  put(set.iarmFilePath, datLine(f.table, kModeD));
  table = recovered(f.table);
  table.tempPath = dir + "/IARM6.TMP";
  put(table.tempPath, iarmTempText(table, kModeD));
  set.recordCount = 3;
  ASSERT_FALSE(run([&] { repairDataFileSet(con, table, state, set); }));
  EXPECT_TRUE(said("*** Specimen SPEC01 is in C:\\DATA\\S.DAT already:"));
  EXPECT_NE(table.iarmDataPresent, 1);
  EXPECT_EQ(table.rows[0].modulus, 0);
  IarmTempContent content;
  std::string why;
  ASSERT_TRUE(parseIarmTemp(get(table.tempPath), &content, &why)) << why;
  EXPECT_EQ(content.specimenName, "");
  EXPECT_EQ(content.rows[0].modulus, 0);
  // The data files are not touched.
  EXPECT_EQ(get(set.dataFilePath), f.vx3);
  EXPECT_EQ(get(set.textFilePath), f.txt);
}

// What a power cut leaves at the end of an append, and what is kept of it.
TEST(StartupRepair, UnfinishedEndsOfTheTextFileAndDat) {
  const std::string a = formatStepText(stepOf("SPEC01", 1));
  const std::string b = formatStepText(stepOf("SPEC01", 2));
  struct TextCase {
    std::string txt;
    int records;
    std::size_t whole;
  };
  const TextCase texts[] = {
      {"", 0, 0},
      {a + b, 2, (a + b).size()},
      {a + b.substr(0, 10), 2, a.size()},                           // torn in the title of block 2
      {a + b.substr(0, 2), 2, a.size()},                            // not even its mark line
      {a + b.substr(0, 300) + std::string(40, '\0'), 2, a.size()},  // torn sector
      {b.substr(0, 10), 1, 0},                                      // the first block
      {a + "\x01\r\nnotes\r\n", 4, (a + "\x01\r\nnotes\r\n").size()},  // not the last record's
      {a + "notes\r\n", 2, (a + "notes\r\n").size()},                  // not a block at all
  };
  for (const TextCase& c : texts) {
    EXPECT_EQ(wholeTextLength(c.txt, c.records), c.whole) << c.txt.size() << " bytes";
  }
  const std::string line =
      "SPEC01, 500E-07, 100E-03, 12.35E-04,-67.89E-05, 25.00E-03, 12.35E-04,-67.89E-05,"
      " 25.00E-03, 12.35E-04,-67.89E-05, 25.00E-03\r\n";
  struct DatCase {
    std::string dat;
    std::size_t whole;
    bool lineEnd;
  };
  const DatCase dats[] = {
      {"", 0, false},
      {line + line, 2 * line.size(), false},
      {line + line.substr(0, 40), line.size(), false},
      {line + line.substr(0, line.size() - 1), line.size(), false},  // CR without LF
      {line + line.substr(0, 60) + std::string(20, '\0'), line.size(), false},
      {line + line.substr(0, line.size() - 2), 2 * line.size() - 2, true},  // whole but its end
  };
  for (const DatCase& c : dats) {
    bool lineEnd = false;
    EXPECT_EQ(wholeIarmFileLength(c.dat, &lineEnd), c.whole) << c.dat.size() << " bytes";
    EXPECT_EQ(lineEnd, c.lineEnd) << c.dat.size() << " bytes";
  }
}

}  // namespace
}  // namespace orvik
