/*
 * Exercises the dialogue that asks for a directory and a name and then opens a set of three files,
 * NAME.VX3, NAME.TXT and NAME.DAT. A test first queues its keys, then runs selectDataFileSet
 * against the simulated console and looks at the screen, the set and the files on disk. run()
 * returns true when the dialogue finishes; false means the keys ran out, which tests use on
 * purpose to stop at a question and read the screen. A later run begins again at the path
 * question. The fixture gives the tests a temporary directory that serves as both current
 * directory and HOME.
 */
#include "orvik/data_file_set.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvik/file_layouts.h"
#include "platform/files.h"
#include "tests/support/console_fixture.h"

namespace orvik {
namespace {

TEST(DataFileSetPieces, TargetPathOfAnswers) {
  const struct {
    const char* answer;
    const char* path;
  } cases[] = {
      {"a", "A:\\"},
      {"c:\\data", "C:\\DATA\\"},
      {"C:\\DATA\\", "C:\\DATA\\"},
      {"/tmp/x", "\\TMP\\X\\"},
      {"d:", "D:\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targetPathOf(c.answer), c.path) << c.answer;
  }
}

// A dot inside a name is fine, but the two directory names, path separators, a drive colon and
// control characters are refused. The reason is filled in exactly when the name is refused.
TEST(DataFileSetPieces, BaseNames) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"SPEC01", true}, {"a.b", true},   {".", false},   {"..", false},
      {"a/b", false},   {"a\\b", false}, {"c:x", false}, {"a\tb", false},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(acceptableBaseName(c.name, &why), c.ok) << c.name;
    EXPECT_EQ(why.empty(), c.ok) << c.name;
  }
}

// Entries are 18 characters wide so that they line up in columns: eight for the name, four for the
// dot and extension, then padding. Longer parts are cut, "averylongname.text" to "averylon.tex". A
// leading dot starts the name, not an extension.
TEST(DataFileSetPieces, ListingEntries) {
  EXPECT_EQ(listingEntry("SPEC01.VX3", false), "SPEC01  .VX3      ");
  EXPECT_EQ(listingEntry("sub", true), "sub         <DIR> ");
  EXPECT_EQ(listingEntry("averylongname.text", false), "averylon.tex      ");
  EXPECT_EQ(listingEntry(".hidden", false), ".hidden           ");
}

// Eighty characters plus CR and LF make one record of 82 bytes, the size that the record counts
// below depend on.
constexpr const char* kRecord =
    "SPEC01    A 1       1.23 -0.57 12.35  -3   0   0   0   0   0   0 12  0 12 90   2\r\n";

std::string records(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) {
    bytes += kRecord;
  }
  return bytes;
}

class DataFileSetTest : public testing_support::ConsoleFixture {
 protected:
  // Order matters: the directory is made and resolved first, since the upper-case path, the
  // current directory and HOME are all derived from it.
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array.
    char pattern[] = "/tmp/vx3-dfs-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir = made;
    // Paths in this test must not pass through another drive or a link.
    char* real = realpath(dir.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    dir = real;
    // realpath allocated this buffer with malloc; the string above holds its own copy.
    free(real);
    upperDir = targetPathOf(dir);
    // Relative answers keep the typed line within the screen row.
    savedDirectory = platform::currentDirectory();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const char* home = getenv("HOME");
    // getenv returns null when HOME is not set, and a std::string cannot be built from null.
    savedHome = home == nullptr ? "" : home;
    setenv("HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    setenv("HOME", savedHome.c_str(), 1);
    // Leave the temporary directory before it is deleted, so that the process does not stay in a
    // directory that is gone.
    EXPECT_EQ(chdir(savedDirectory.c_str()), 0);
    std::system(("rm -rf " + dir).c_str());
  }
  // The name is relative to the test directory. A failed ASSERT here returns from this helper
  // only; the test itself goes on with the failure recorded.
  void writeFile(const std::string& name, const std::string& data) {
    std::string err;
    ASSERT_TRUE(platform::replaceFileAtomically(dir + "/" + name, data, &err)) << err;
  }
  std::string readAll(const std::string& path) {
    std::string data;
    std::string err;
    // EXPECT, because a fatal assertion cannot be used in a function that returns a value. The
    // limit of 1 MiB leaves room for the largest file here, 1000 records or 82000 bytes.
    EXPECT_TRUE(platform::readWholeFile(path, 1 << 20, &data, &err)) << err;
    return data;
  }
  // Runs the dialogue on the keys scripted so far.
  SelectionEnd select() {
    // If the keys run out, this initial value is returned, but the EXPECT below has then already
    // failed the test.
    SelectionEnd end = SelectionEnd::kOpened;
    bool finished = run([&] { end = selectDataFileSet(con, set); });
    EXPECT_TRUE(finished) << lastExhaustion << "\n" << screenDump();
    return end;
  }
  bool screenHas(std::string_view text) { return screenDump().find(text) != std::string::npos; }

  std::string dir;
  std::string upperDir;
  std::string savedHome;
  std::string savedDirectory;
  DataFileSet set;
};

// The set holds two forms of the data file's name: dataFileName, with the upper-case path, is what
// the screen shows, while dataFilePath is the real path on disk. The final key leaves the screen
// that lists the three files.
TEST_F(DataFileSetTest, NewNameOpensTheSet) {
  typeLine(dir);
  typeLine("spec01");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_TRUE(set.isOpen);
  EXPECT_FALSE(set.appendMode);
  EXPECT_EQ(set.recordCount, 0);
  EXPECT_EQ(set.targetPath, upperDir);
  EXPECT_EQ(set.dataFileName, upperDir + "spec01.VX3");
  EXPECT_EQ(set.dataFilePath, dir + "/spec01.VX3");
  EXPECT_TRUE(platform::fileExists(dir + "/spec01.VX3"));
  EXPECT_TRUE(platform::fileExists(dir + "/spec01.TXT"));
  EXPECT_TRUE(platform::fileExists(dir + "/spec01.DAT"));
  EXPECT_EQ(row(2), "*** IARM File           " + upperDir + "spec01.DAT");
  EXPECT_EQ(row(4), "*** Data File           " + upperDir + "spec01.VX3");
  EXPECT_EQ(row(6), "*** Text File           " + upperDir + "spec01.TXT");
  EXPECT_EQ(row(23), "--> Press any key to continue");
}

TEST_F(DataFileSetTest, BangSkipsTheSelection) {
  typeLine("!");
  EXPECT_EQ(select(), SelectionEnd::kSkipped);
  EXPECT_FALSE(set.isOpen);
  EXPECT_EQ(row(1), "*** Selection of the destination of the data file");
  EXPECT_EQ(row(3), "*** The current path is  " + platform::currentDirectory());
  EXPECT_EQ(row(6), "--> Enter Path of the Data file (drive:\\dir1\\dir2\\...) ? !");
  press('x');
  // Starts as true, so that false can only come from dataFilesReady.
  bool ready = true;
  ASSERT_TRUE(run([&] { ready = dataFilesReady(con, set); }));
  EXPECT_FALSE(ready);
  EXPECT_EQ(bells(), 1);
}

// The fixture has made the test directory current, so an empty answer must give its full path and
// put the files there.
TEST_F(DataFileSetTest, EmptyAnswerUsesCurrentDirectory) {
  typeLine("");
  typeLine("CUR");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_EQ(set.targetPath, upperDir);
  EXPECT_TRUE(platform::fileExists(dir + "/CUR.VX3"));
}

// One .VX3 file in either case is enough to hide the other entries. No name is queued, so the run
// stops at the name question with the listing still on the screen.
TEST_F(DataFileSetTest, ListsOnlyDataFilesWhenThereAreAny) {
  writeFile("ONE.VX3", "");
  writeFile("two.vx3", "");
  writeFile("notes.txt", "");
  typeLine(dir);
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_TRUE(screenHas("Directory  " + upperDir)) << screenDump();
  EXPECT_TRUE(screenHas("ONE     .VX3      two     .vx3\n")) << screenDump();
  EXPECT_FALSE(screenHas("notes")) << screenDump();
  EXPECT_TRUE(screenHas("*** To change path enter #"));
}

TEST_F(DataFileSetTest, ListsAllEntriesOtherwise) {
  writeFile("notes.txt", "");
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  typeLine(dir);
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_TRUE(screenHas("notes   .txt      sub         <DIR>\n")) << screenDump();
}

// With nothing to list, one blank row takes the place of the entries and the name question follows
// directly.
TEST_F(DataFileSetTest, EmptyDirectoryGoesOnToTheName) {
  typeLine(dir);
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_EQ(row(8), "Directory  " + upperDir) << screenDump();
  EXPECT_EQ(row(9), "");
  EXPECT_EQ(row(10), "*** To change path enter #");
  EXPECT_EQ(row(11), "--> Enter name of data output file (max.8 chars) ?");
}

TEST_F(DataFileSetTest, MissingDirectoryIsCreated) {
  typeLine("newdir");
  // The q is a wrong key that only rings the bell; y creates the directory. The path is then asked
  // again, which is why it is typed twice.
  type("qy");
  typeLine("newdir");
  typeLine("A");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_TRUE(platform::directoryExists(dir + "/newdir"));
  EXPECT_TRUE(platform::fileExists(dir + "/newdir/A.VX3"));
  EXPECT_EQ(set.targetPath, "NEWDIR\\");
  EXPECT_EQ(bells(), 2);  // the message, the wrong key
}

// On a disk that tells upper from lower case, the files of one set keep one
// spelling: a missing companion takes the spelling of the set's existing files,
// a new set the name as typed. The screen shows the names as typed.
TEST_F(DataFileSetTest, MissingCompanionTakesTheSpellingOfTheSet) {
  // The last case has two data files that differ only in case. The one spelled exactly as typed
  // must win, and the missing companions follow it; dser.VX3 stays alone.
  const struct {
    const char* name;
    std::vector<std::string> existing;
    const char* typed;
    std::vector<std::string> after;  // every file of the directory, sorted
  } cases[] = {
      {"upper-case set, typed lower",
       {"DSER.VX3", "DSER.DAT"},
       "dser",
       {"DSER.DAT", "DSER.TXT", "DSER.VX3"}},
      {"lower-case set, typed upper",
       {"dser.vx3", "dser.dat"},
       "DSER",
       {"dser.dat", "dser.txt", "dser.vx3"}},
      {"only the text file", {"Dser.TXT"}, "DSER", {"Dser.DAT", "Dser.TXT", "Dser.VX3"}},
      {"only the IARM data file", {"dser.DAT"}, "Dser", {"dser.DAT", "dser.TXT", "dser.VX3"}},
      {"new set keeps the typed name", {}, "dSer", {"dSer.DAT", "dSer.TXT", "dSer.VX3"}},
      {"the exact spelling first",
       {"dser.VX3", "DSER.VX3"},
       "DSER",
       {"DSER.DAT", "DSER.TXT", "DSER.VX3", "dser.VX3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The offset of c in the array numbers the directories, set0 onwards, so that no case sees the
    // files of another.
    const std::string sub = dir + "/set" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    for (const std::string& f : c.existing) {
      std::string err;
      // The files are empty, so the set has no records and neither the append question nor the
      // missing-text warning takes a key from the script.
      ASSERT_TRUE(platform::replaceFileAtomically(sub + "/" + f, "", &err)) << err;
    }
    set = DataFileSet{};
    typeLine(sub);
    typeLine(c.typed);
    press('x');
    ASSERT_EQ(select(), SelectionEnd::kOpened);
    std::vector<std::string> names;
    std::string err;
    ASSERT_TRUE(platform::listDirectory(sub, &names, &err)) << err;
    // The expected lists are in byte order, where capitals sort before small letters: DSER.VX3
    // comes before dser.VX3.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after);
    const std::string shown = targetPathOf(sub) + c.typed;
    EXPECT_EQ(row(2), "*** IARM File           " + shown + ".DAT");
    EXPECT_EQ(row(4), "*** Data File           " + shown + ".VX3");
    EXPECT_EQ(row(6), "*** Text File           " + shown + ".TXT");
  }
}

// A directory that the dialogue makes, and the set made in it, keep the spelling
// typed; the path is then found again whatever case it is typed in.
TEST_F(DataFileSetTest, MadeDirectoryAndNewSetKeepTheTypedSpelling) {
  // Neither level exists yet, and a single y creates both. The second answer differs in case and
  // separator but must lead to the same directory.
  typeLine("NewDir/Data");
  type("y");
  typeLine("NEWDIR\\DATA");
  typeLine("Spec01");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  std::vector<std::string> names;
  std::string err;
  ASSERT_TRUE(platform::listDirectory(dir + "/NewDir/Data", &names, &err)) << err;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Spec01.DAT", "Spec01.TXT", "Spec01.VX3"}));
  EXPECT_FALSE(platform::directoryExists(dir + "/NEWDIR"));
  EXPECT_EQ(set.targetPath, "NEWDIR\\DATA\\");
  EXPECT_EQ(row(4), "*** Data File           NEWDIR\\DATA\\Spec01.VX3");
}

// After n the dialogue is back at the path question and nothing was created.
TEST_F(DataFileSetTest, MissingDirectoryNotCreatedOnNo) {
  typeLine("newdir");
  type("n");
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_FALSE(platform::directoryExists(dir + "/newdir"));
  EXPECT_EQ(row(6), "--> Enter Path of the Data file (drive:\\dir1\\dir2\\...) ?");
}

// A path that names an existing file must not be replaced by a directory, so the file's content is
// checked as well.
TEST_F(DataFileSetTest, FileAsDirectoryIsRefused) {
  writeFile("plainfile", "x");
  typeLine("plainfile");
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_TRUE(screenHas("is a file, not a directory")) << screenDump();
  EXPECT_EQ(readAll(dir + "/plainfile"), "x");
}

// Eight characters is the longest name accepted. The keys after ".." and "a/b" dismiss a message
// before the name is asked again; the last one leaves the final screen.
TEST_F(DataFileSetTest, NamesRefusedAndAskedAgain) {
  typeLine(dir);
  typeLine("ABCDEFGHI");  // nine characters
  typeLine("");
  typeLine("..");
  press('x');
  typeLine("a/b");
  press('x');
  typeLine("ABCDEFGH");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_EQ(set.baseName, "ABCDEFGH");
  EXPECT_FALSE(platform::fileExists(dir + "/ABCDEFGHI.VX3"));
}

TEST_F(DataFileSetTest, HashReturnsToThePathQuestion) {
  typeLine(dir);
  typeLine("#");
  typeLine("!");
  EXPECT_EQ(select(), SelectionEnd::kSkipped);
}

TEST_F(DataFileSetTest, AppendYesKeepsTheRecords) {
  writeFile("SPEC.VX3", records(5));
  writeFile("SPEC.TXT", "\x01\r\nblock\r\n");
  typeLine(dir);
  typeLine("SPEC");
  // The z is no valid answer and must not be taken as yes or no; the y then opens the set with its
  // five records untouched.
  type("zy");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_TRUE(set.appendMode);
  EXPECT_EQ(set.recordCount, 5);
  EXPECT_EQ(readAll(dir + "/SPEC.VX3"), records(5));
  EXPECT_EQ(readAll(dir + "/SPEC.TXT"), "\x01\r\nblock\r\n");
}

TEST_F(DataFileSetTest, AppendQuestionText) {
  writeFile("SPEC.VX3", records(5));
  typeLine(dir);
  typeLine("SPEC");
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_EQ(row(14), "*** File already exist") << screenDump();
  EXPECT_EQ(row(15), "--> Append to File :  " + upperDir + "SPEC.VX3  [Y/N] ?");
}

// Declining to append returns to the name question, not to the path, and leaves the old file as it
// was. The new set starts with no records.
TEST_F(DataFileSetTest, AppendNoAsksForAnotherName) {
  writeFile("SPEC.VX3", records(5));
  typeLine(dir);
  typeLine("spec");  // found without regard to case
  type("n");
  typeLine("OTHER");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_EQ(set.baseName, "OTHER");
  EXPECT_EQ(set.recordCount, 0);
  EXPECT_EQ(readAll(dir + "/SPEC.VX3"), records(5));
}

// The warning depends on existing records: five of them without a text file mean that the
// companion was lost, while a new set simply gets one.
TEST_F(DataFileSetTest, MissingTextFileWarning) {
  writeFile("SPEC.VX3", records(5));
  typeLine(dir);
  typeLine("SPEC");
  type("y");
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_TRUE(screenHas("*** Associate Text file  " + upperDir + "SPEC.TXT")) << screenDump();
  EXPECT_TRUE(screenHas("*** Text file was probably removed"));
  EXPECT_TRUE(screenHas("--> Continue or Exit program [C/E] ?"));
}

TEST_F(DataFileSetTest, MissingTextFileContinueCreatesIt) {
  writeFile("SPEC.VX3", records(5));
  typeLine(dir);
  typeLine("SPEC");
  // y accepts appending, x is a wrong key at the C/E question, and c goes on and creates an empty
  // text file.
  type("yxc");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_TRUE(platform::fileExists(dir + "/SPEC.TXT"));
  EXPECT_EQ(readAll(dir + "/SPEC.TXT"), "");
}

// A run that ended while it replaced a file of the set (or its NAME.BAD) left
// the temporary file beside it: opening the set takes those away, and nothing
// else.
TEST_F(DataFileSetTest, LeftoverTemporaryFilesOfTheSetAreRemoved) {
  writeFile("SPEC.VX3", records(5));
  writeFile("SPEC.TXT", "\x01\r\nblock\r\n");
  // The names to remove are those of the set's own files followed by a dot and six letters or
  // digits. NAME.BAD and a numbered variant such as SPEC.B07 count as files of the set.
  const std::vector<std::string> leftovers = {"SPEC.TXT.a1B2c3", "SPEC.VX3.Q9w8E7",
                                              "SPEC.BAD.zzzzzz", "SPEC.B07.123456"};
  // Near misses that must survive: a suffix of only three characters, another set's name, and six
  // characters with a hyphen among them.
  const std::vector<std::string> others = {"SPEC.TXT.bak", "OTHER.TXT.a1B2c3", "SPEC.TXT.a1-2c3"};
  for (const std::string& name : leftovers) {
    writeFile(name, "x");
  }
  for (const std::string& name : others) {
    writeFile(name, "x");
  }
  typeLine(dir);
  typeLine("SPEC");
  type("y");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  for (const std::string& name : leftovers) {
    EXPECT_FALSE(platform::fileExists(dir + "/" + name)) << name;
  }
  for (const std::string& name : others) {
    EXPECT_TRUE(platform::fileExists(dir + "/" + name)) << name;
  }
}

TEST_F(DataFileSetTest, MissingTextFileExit) {
  writeFile("SPEC.VX3", records(5));
  typeLine(dir);
  typeLine("SPEC");
  // y accepts appending and e answers the C/E question, which ends the dialogue with a request to
  // leave the program.
  type("ye");
  EXPECT_EQ(select(), SelectionEnd::kExitProgram);
}

// A file with 1000 records is full. The dialogue ends at once, without an append question, and
// does not change the file.
TEST_F(DataFileSetTest, ThousandRecordsEndTheProgram) {
  writeFile("BIG.VX3", records(1000));
  typeLine(dir);
  typeLine("BIG");
  EXPECT_EQ(select(), SelectionEnd::kInvalidDataFile);
  EXPECT_TRUE(screenHas("### Invalid Data File : " + upperDir + "BIG.VX3"));
  EXPECT_EQ(readAll(dir + "/BIG.VX3"), records(1000));
}

// The highest count still accepted, one below the limit in the test above.
TEST_F(DataFileSetTest, NineHundredNinetyNineRecordsAreAccepted) {
  writeFile("BIG.VX3", records(999));
  writeFile("BIG.TXT", "\x01\r\n");
  typeLine(dir);
  typeLine("BIG");
  type("y");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_EQ(set.recordCount, 999);
}

// Two kinds of damage: 300 bytes that hold no records, and a directory that has the name of a data
// file. After each message the name is asked again, so GOOD can follow without a new path.
TEST_F(DataFileSetTest, DamagedDataFilesAreRefusedUntouched) {
  const std::string junk(300, 'j');
  writeFile("JUNK.VX3", junk);
  ASSERT_EQ(mkdir((dir + "/DIRX.VX3").c_str(), 0755), 0);
  typeLine(dir);
  typeLine("JUNK");
  press('x');
  typeLine("DIRX");
  press('x');
  typeLine("GOOD");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_EQ(set.baseName, "GOOD");
  EXPECT_EQ(readAll(dir + "/JUNK.VX3"), junk);
}

TEST_F(DataFileSetTest, PartialRecordIsReportedBeforeAppending) {
  // Two whole records are 164 bytes, and 13 more begin record 3, the number that the message must
  // show.
  writeFile("PART.VX3", records(2) + "SPEC01    A 1");
  writeFile("PART.TXT", "\x01\r\n");
  typeLine(dir);
  typeLine("PART");
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_TRUE(screenHas("*** The data file ends in an incomplete record 3")) << screenDump();
  // The first run stopped at the append question, so this one has to answer from the path on. It
  // declines and leaves, and the partial record must still be there.
  typeLine(dir);
  typeLine("PART");
  type("n");
  typeLine("#");
  typeLine("!");
  ASSERT_EQ(select(), SelectionEnd::kSkipped);
  EXPECT_EQ(readAll(dir + "/PART.VX3"), records(2) + "SPEC01    A 1");
}

TEST_F(DataFileSetTest, PartialRecordBehindAnEmptyOneIsRefused) {
  // Record 1, an empty record 2, 40 bytes of record 3: the next record would go to
  // record 2 and leave the 40 bytes behind it.
  const std::string holed = records(1) + std::string(82, '\0') + std::string(40, 'Q');
  writeFile("HOLE.VX3", holed);
  // This second record has the right length and line end but no valid content, so a check of the
  // file size alone would accept it.
  const std::string zed = records(1) + std::string(80, 'Z') + "\r\n";
  writeFile("ZED.VX3", zed);
  typeLine(dir);
  typeLine("HOLE");
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_TRUE(screenHas("has data after the empty 2. record")) << screenDump();
  EXPECT_FALSE(screenHas("incomplete record")) << screenDump();
  typeLine(dir);
  typeLine("ZED");
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_TRUE(screenHas("is no data file of 82-byte records (record 2)")) << screenDump();
  typeLine(dir);
  typeLine("GOOD");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_EQ(set.baseName, "GOOD");
  EXPECT_EQ(readAll(dir + "/HOLE.VX3"), holed);
  EXPECT_EQ(readAll(dir + "/ZED.VX3"), zed);
}

// Maps drive A: to a directory through a symbolic link in .vx3/drives under HOME. The base SetUp
// has to run first, because it creates the test directory and points HOME at it.
class DriveTest : public DataFileSetTest {
 protected:
  void SetUp() override {
    DataFileSetTest::SetUp();
    ASSERT_EQ(mkdir((dir + "/.vx3").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/.vx3/drives").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/floppy").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir + "/floppy").c_str(), (dir + "/.vx3/drives/A:").c_str()), 0);
  }
};

// The first key confirms the diskette. The dialogue then tries writing to the drive with a file
// write.dis, which must be gone afterwards.
TEST_F(DriveTest, DriveLetterGetsDisketteTest) {
  typeLine("a");
  press('x');  // the diskette is in
  typeLine("SPEC");
  press('x');
  ASSERT_EQ(select(), SelectionEnd::kOpened);
  EXPECT_EQ(set.targetPath, "A:\\");
  EXPECT_EQ(set.dataFileName, "A:\\SPEC.VX3");
  EXPECT_TRUE(platform::fileExists(dir + "/floppy/SPEC.VX3"));
  EXPECT_FALSE(platform::fileExists(dir + "/floppy/write.dis"));
}

TEST_F(DriveTest, FailedWriteTestAsksThePathAgain) {
  // A directory in the way of the test file fails its creation as a write-protected
  // diskette would.
  ASSERT_EQ(mkdir((dir + "/floppy/write.dis").c_str(), 0755), 0);
  typeLine("a");
  press('x');
  ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
  EXPECT_EQ(row(7), "### Opening file error") << screenDump();
  EXPECT_EQ(row(9), "*** Diskette may be write protect or full");
  EXPECT_EQ(row(10), "--> Check the diskette and press any key to continue");

  // A new run, which starts at the path question and needs no answer to the message above.
  typeLine("!");
  EXPECT_EQ(select(), SelectionEnd::kSkipped);
}

// No link exists for Q:, so the drive is refused; after a key the path question accepts the next
// answer.
TEST_F(DriveTest, UnmappedDriveAsksThePathAgain) {
  typeLine("q:\\data");
  press('x');
  typeLine("!");
  EXPECT_EQ(select(), SelectionEnd::kSkipped);
}

TEST_F(DataFileSetTest, DriveThatIsNoLetterAsksThePathAgain) {
  // A single character counts as a drive, so "1" is refused as a drive and not used as a directory
  // name. The empty listing at the end confirms that none of the answers created anything.
  for (const char* answer : {"1", "\\", "7:\\DATA"}) {
    typeLine(answer);
    ASSERT_FALSE(run([&] { selectDataFileSet(con, set); }));
    EXPECT_TRUE(screenHas("### Drive ")) << answer << "\n" << screenDump();
    typeLine(answer);
    press('x');
    typeLine("!");
    EXPECT_EQ(select(), SelectionEnd::kSkipped) << answer;
  }
  std::vector<std::string> names;
  std::string err;
  ASSERT_TRUE(platform::listDirectory(dir, &names, &err)) << err;
  EXPECT_TRUE(names.empty());
}

TEST_F(DataFileSetTest, ReadOnlyDirectoryIsRefused) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "permissions do not stop root";
  }
  // Mode 0555 lets the directory be listed but not written, so the path is accepted and the
  // failure comes only when the files are to be created.
  ASSERT_EQ(mkdir((dir + "/ro").c_str(), 0555), 0);
  typeLine("ro");
  typeLine("SPEC");
  // Dismisses the error message; # then leads from the name question back to the path, where !
  // leaves the dialogue.
  press('x');
  typeLine("#");
  typeLine("!");
  EXPECT_EQ(select(), SelectionEnd::kSkipped);
}

}  // namespace
}  // namespace orvik
