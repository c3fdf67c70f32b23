// The IARM table of one specimen: one row per magnetizing step (x, y, z, modulus in
// A/m, declination, inclination), the done flags of the directions, the recovery
// file IARM6.TMP rewritten after every saved step so that an interrupted specimen
// goes on in the next run, the table screen, and the .DAT line that hands the
// finished specimen to the tensor evaluation.
//
// Modes A and C use all rows of their directions, odd rows parallel and even rows
// antiparallel; modes B and D use the odd rows, direction k in row 2k - 1.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "orvik/data_file_set.h"
#include "orvik/run_state.h"
#include "orvik/step_files.h"

namespace orvik {

struct IarmRow {
  float x = 0;
  float y = 0;
  float z = 0;
  float modulus = 0;  // 0 marks an empty row
  float declination = 0;
  float inclination = 0;
  bool operator==(const IarmRow&) const = default;
};

// The table with its state and the specimen record it belongs to. The mode, the
// current direction and allDirectionsDone are kept in RunState.
struct IarmTable {
  std::array<IarmRow, 12> rows{};  // rows 1..12 at index 0..11
  // Modes A and C: by row; modes B and D: by direction number. Index k - 1.
  std::array<int, 12> directionDone{};
  int iarmDataPresent = 0;  // 1 steps present, 0 none, -1 just written to .DAT
  int currentRow = 1;
  // The specimen record: name (up to 10 characters), fields in mT and uT.
  std::string specimenName;
  float alternatingField = 0;
  float directField = 0;
  // Host path of IARM6.TMP; empty means IARM6.TMP in the current directory.
  std::string tempPath;
};

// What IARM6.TMP holds, as parsed.
struct IarmTempContent {
  std::string specimenName;
  float directField = 0;
  float alternatingField = 0;
  int magnetizingMode = 1;
  std::array<IarmRow, 12> rows{};
};

// --- Pure layouts, for the writers and the tests.
// The 58 characters of row r (1..12) without the line end.
std::string iarmRowLine(int r, const IarmRow& row);
// The whole file: name, fields, mode, twelve rows, each line with CR LF.
std::string iarmTempText(const IarmTable& table, int magnetizingMode);
// Parses the file. False with why (one displayable line, naming the line) when the
// text is not one this program writes: ends early, text where a number belongs,
// numbers out of their range, control characters.
bool parseIarmTemp(std::string_view text, IarmTempContent* content, std::string* why);
// The .DAT line of the specimen, CR LF included.
std::string datLine(const IarmTable& table, int magnetizingMode);
// Every row the mode uses holds a step (modulus not 0).
bool tableComplete(const IarmTable& table, int magnetizingMode);
// The next direction after reading the table: the highest done index among 1..N
// (N = 11, 5, 5, 2 for modes A..D) plus one; previous + 1 when none is done.
int nextDirection(const IarmTable& table, int magnetizingMode, int previous);

// --- Operations of the program.
// Stores the saved step in row currentRow (antiparallel rows of modes A and C get
// declination + 180 rounded, modulo 360, and the negated inclination), writes
// IARM6.TMP, and when every direction is done asks "--> Save IARM data or Continue
// with measurement [S/C] ? ". The caller resets the ReadingSet.
void storeIarmRow(console::Console& con, IarmTable& table, RunState& run, const DataFileSet& set,
                  const SavedStep& step);
// The first part of storeIarmRow: the step into row currentRow, in memory only.
void putIarmRow(IarmTable& table, const RunState& run, const SavedStep& step);
// The question after the last direction: the table on the screen, note (when not
// empty) on row 21, and "--> Save IARM data or Continue with measurement [S/C] ? "
// until S has written the .DAT line or C is pressed.
void askToSaveIarmData(console::Console& con, IarmTable& table, RunState& run,
                       const DataFileSet& set, std::string_view note);
// Replaces IARM6.TMP atomically with the table. Prints the reason and returns false
// when it cannot.
bool writeIarmTemp(console::Console& con, const IarmTable& table, int magnetizingMode);
// The same without a word on the screen: false with err.
[[nodiscard]] bool writeIarmTempFile(const IarmTable& table, int magnetizingMode, std::string* err);
// The same file with an empty name and twelve zero rows.
bool writeBlankIarmTemp(console::Console& con, const IarmTable& table, int magnetizingMode);
// Reads IARM6.TMP into the table, the specimen record and run.magnetizingMode, and
// sets run.currentDirection by the next-direction rule; a table that holds every
// direction of its mode sets run.allDirectionsDone and direction 1 instead, as the
// last save left them. A missing file is replaced by a blank one first. A damaged
// file is kept as IARM6.BAD (or the first free IARM6.B01 .. IARM6.B99), the screen
// says so and waits for a key, and the table starts blank.
void readIarmTemp(console::Console& con, IarmTable& table, RunState& run);
// Prints the table from the cursor row down when iarmDataPresent is 1.
void showIarmTable(console::Console& con, const IarmTable& table, int magnetizingMode);
// Appends the specimen to .DAT when run.allDirectionsDone, says so, and closes the
// table for this specimen. False (with a message) when the line cannot be written;
// the table, the flags and IARM6.TMP are then left as they are.
bool writeDatLine(console::Console& con, IarmTable& table, RunState& run, const DataFileSet& set);
// The delete command: blank file, read back, no data, direction 1.
void deleteIarmTable(console::Console& con, IarmTable& table, RunState& run);

}  // namespace orvik
